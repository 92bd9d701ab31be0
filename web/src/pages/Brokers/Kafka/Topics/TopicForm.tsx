export default function TopicForm() {
  return null;
}
