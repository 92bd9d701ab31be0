// A broker kind's icon: a small badge with the kind's letters in the kind's colour.
import type { CSSProperties } from 'react';
import { kindOf } from '../../kinds/lookup';

export function BrokerKindIcon({ kind }: { kind?: string }) {
  const icon = kindOf(kind)?.icon;
  const colours = icon && ({ '--vorn-kind': icon.color, '--vorn-kind-dark': icon.darkColor } as CSSProperties);
  return (
    <span className="vorn-kind-icon" style={colours} aria-hidden="true">
      {icon?.text ?? '?'}
    </span>
  );
}
