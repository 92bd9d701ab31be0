// A form's choice named by its label: the item's label is also the select's accessible name.
import { Form, Select, type SelectProps } from 'antd';

export function SelectItem<V>({ label, ...select }: { label: string } & Omit<SelectProps<V>, 'aria-label'>) {
  return (
    <Form.Item label={label}>
      <Select<V> aria-label={label} {...select} />
    </Form.Item>
  );
}
