export default function TopicStatistics() {
  return null;
}
