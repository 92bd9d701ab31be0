export function TopicEditor() {
  return null;
}
