// The kind of a broker type, or of the first part of a brokers page's address.
import { KINDS } from '.';
import type { BrokerKind } from './kind';

export const kindOf = (type: string | undefined): BrokerKind | undefined => KINDS.find((k) => k.type === type);

export const kindAtSegment = (segment: string): BrokerKind | undefined => KINDS.find((k) => k.segment === segment);
