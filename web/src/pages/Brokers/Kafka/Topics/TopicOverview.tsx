export default function TopicOverview() {
  return null;
}
