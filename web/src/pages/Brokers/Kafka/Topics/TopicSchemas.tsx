export default function TopicSchemas() {
  return null;
}
