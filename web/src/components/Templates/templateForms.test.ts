import { describe, expect, it } from 'vitest';
import { dependentsOf, KIND_FORMS, offeredKinds, templateFormValid } from './templateForms';

describe('the template forms of the five kinds', () => {
  it('a changed field clears the fields that depend on it, in chain', () => {
    expect(dependentsOf(KIND_FORMS.REDIS, 'broker')).toEqual(['stream', 'group']);
    expect(dependentsOf(KIND_FORMS.REDIS, 'stream')).toEqual(['group']);
    expect(dependentsOf(KIND_FORMS.ARTEMIS, 'broker')).toEqual(['address', 'queue']);
    expect(dependentsOf(KIND_FORMS.KAFKA, 'name')).toEqual([]);
  });
  it('every field is required and the name must not be blank', () => {
    const full = { name: ' a ', broker: 'r', stream: 's', group: 'g' };
    expect(templateFormValid(KIND_FORMS.REDIS, full)).toBe(true);
    expect(templateFormValid(KIND_FORMS.REDIS, { ...full, name: '  ' })).toBe(false);
    expect(templateFormValid(KIND_FORMS.REDIS, { ...full, group: undefined })).toBe(false);
  });
  it('names the queue and its parent per kind', () => {
    expect(KIND_FORMS.REDIS.target({ stream: 's', group: 'g' })).toEqual({ queueName: 'g', parent: 's' });
    expect(KIND_FORMS.ARTEMIS.target({ address: 'a', queue: 'q' })).toEqual({ queueName: 'q', parent: 'a' });
    expect(KIND_FORMS.NATS.target({ stream: 's' })).toEqual({ queueName: 's' });
  });
  it('offers the kinds of the available brokers in the fixed order', () => {
    expect(offeredKinds(['REDIS', 'ETCD', 'KAFKA', undefined, 'REDIS'])).toEqual(['KAFKA', 'REDIS']);
  });
});
