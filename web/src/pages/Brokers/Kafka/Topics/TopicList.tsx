export default function TopicList() {
  return null;
}
