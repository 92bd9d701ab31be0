export default function TopicSettings() {
  return null;
}
