export default function TopicGroups() {
  return null;
}
