// The broker sidebar of the brokers page: every broker the statistics list, in the user's order,
// with a status light, its kind's icon and a fold-out menu of that kind's screens; searchable by
// name and reordered by dragging an entry onto another (or with Alt and the arrow keys).
import { Empty, Input, Spin, Tooltip } from 'antd';
import { useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { NavLink, useLocation, useSearchParams } from 'react-router';
import { endpoints, type BrokerStatus } from '../../lib/api/endpoints';
import { useApiMutation, useEndpointQuery } from '../../lib/api/queryClient';
import { toast } from '../../lib/toast';
import type { MenuEntry } from '../../kinds/kind';
import { kindOf } from '../../kinds/lookup';
import { moveName, orderBrokers, statusLight } from '../../pages/Brokers/brokerLogic';
import { BrokerKindIcon } from '../common/BrokerKindIcon';

function MenuLinks({ entries, disabled }: { entries: MenuEntry[]; disabled: boolean }) {
  const { t } = useTranslation();
  return (
    <ul className="vorn-bs-menu">
      {entries.map((e) => (
        <li key={e.label}>
          {e.children ? (
            <>
              <span className="vorn-bs-group">{t(e.label)}</span>
              <MenuLinks entries={e.children} disabled={disabled} />
            </>
          ) : (
            <NavLink
              to={e.to!}
              className={({ isActive }) =>
                `vorn-bs-link${isActive ? ' is-active' : ''}${disabled ? ' is-disabled' : ''}`
              }
              aria-disabled={disabled}
              onClick={(ev) => {
                if (!disabled) return;
                ev.preventDefault();
                toast.error(t('brokersArea.unavailable'), t('brokersArea.tryLater'));
              }}
            >
              {e.label.startsWith('brokersArea.') ? t(e.label) : e.label}
            </NavLink>
          )}
        </li>
      ))}
    </ul>
  );
}

const DRAG_START_PX = 8;

export function BrokersSidebar() {
  const { t } = useTranslation();
  const location = useLocation();
  const [params, setParams] = useSearchParams();
  const search = params.get('brokerName') ?? '';
  const list = useEndpointQuery('getBrokers', [], { meta: { silent: true } });
  const order = useEndpointQuery('getBrokersOrder', [], { meta: { silent: true } });
  const saveOrder = useApiMutation((names: string[]) => endpoints.updateBrokersOrder(names), ['getBrokersOrder']);
  const [open, setOpen] = useState<Set<string>>(new Set());
  const [local, setLocal] = useState<string[] | null>(null);
  const drag = useRef<{ name: string; x: number; y: number; active: boolean } | null>(null);
  const [dragging, setDragging] = useState<string | null>(null);
  const [over, setOver] = useState<string | null>(null);

  const all = orderBrokers(
    Array.isArray(list.data) ? list.data : [],
    local ?? (Array.isArray(order.data) ? order.data : []),
  );
  const shown = all.filter((b) => (b.name ?? '').includes(search));
  const names = all.map((b) => b.name ?? '');
  const move = (from: string, to: string) => {
    const a = names.indexOf(from);
    const b = names.indexOf(to);
    if (a < 0 || b < 0 || a === b) return;
    const next = moveName(names, a, b);
    setLocal(next);
    saveOrder.mutate(next);
  };
  const toggle = (name: string) =>
    setOpen((s) => {
      const next = new Set(s);
      if (next.has(name)) next.delete(name);
      else next.add(name);
      return next;
    });
  const entryAt = (x: number, y: number) =>
    (document.elementFromPoint(x, y)?.closest('[data-broker-entry]') as HTMLElement | null)?.dataset.brokerEntry ??
    null;

  const header = (b: BrokerStatus) => {
    const name = b.name ?? '';
    const light = statusLight(b.status);
    return (
      <div
        className="vorn-bs-header"
        role="button"
        tabIndex={0}
        aria-expanded={open.has(name)}
        onClick={() => {
          if (drag.current?.active) return;
          toggle(name);
        }}
        onKeyDown={(e) => {
          const i = names.indexOf(name);
          if (e.altKey && e.key === 'ArrowUp' && i > 0) {
            e.preventDefault();
            move(name, names[i - 1]);
          } else if (e.altKey && e.key === 'ArrowDown' && i < names.length - 1) {
            e.preventDefault();
            move(name, names[i + 1]);
          } else if (e.key === 'Enter' || e.key === ' ') {
            e.preventDefault();
            toggle(name);
          }
        }}
        onPointerDown={(e) => {
          if (e.button !== 0) return;
          drag.current = { name, x: e.clientX, y: e.clientY, active: false };
          const moveHandler = (m: PointerEvent) => {
            const d = drag.current;
            if (!d) return;
            if (!d.active && Math.hypot(m.clientX - d.x, m.clientY - d.y) >= DRAG_START_PX) {
              d.active = true;
              setDragging(d.name);
            }
            if (d.active) setOver(entryAt(m.clientX, m.clientY));
          };
          const up = (u: PointerEvent) => {
            window.removeEventListener('pointermove', moveHandler);
            window.removeEventListener('pointerup', up);
            const d = drag.current;
            if (d?.active) {
              const target = entryAt(u.clientX, u.clientY);
              if (target && target !== d.name) move(d.name, target);
            }
            setDragging(null);
            setOver(null);
            // the click that ends a drag does not fold the menu
            setTimeout(() => (drag.current = null), 0);
          };
          window.addEventListener('pointermove', moveHandler);
          window.addEventListener('pointerup', up);
        }}
      >
        <Tooltip title={t(light.key, { errorDesc: b.errorMessage ?? '' })}>
          <span className={`vorn-status-light ${light.className}`} data-testid={`status-${name}`} />
        </Tooltip>
        <BrokerKindIcon kind={b.type} />
        <span className="vorn-bs-name" title={name}>
          {name}
        </span>
      </div>
    );
  };

  return (
    <div className="vorn-brokers-sidebar" data-testid="brokers-sidebar">
      <Input.Search
        allowClear
        placeholder={t('search')}
        aria-label={t('search')}
        defaultValue={search}
        onChange={(e) => {
          const next = new URLSearchParams(params);
          if (e.target.value) next.set('brokerName', e.target.value);
          else next.delete('brokerName');
          setParams(next, { replace: true });
        }}
      />
      {!list.data ? (
        <Spin style={{ display: 'block', marginTop: 24 }} />
      ) : shown.length === 0 ? (
        <Empty image={Empty.PRESENTED_IMAGE_SIMPLE} description={t('brokersArea.noData')} />
      ) : (
        <ul className="vorn-bs-list">
          {shown.map((b) => {
            const name = b.name ?? '';
            const kind = kindOf(b.type);
            const current = location.pathname.startsWith(
              `/ui/brokers/${kind?.segment ?? '-'}/${encodeURIComponent(name)}/`,
            );
            return (
              <li
                key={`${b.type}-${name}`}
                data-broker-entry={name}
                data-testid={`sidebar-${name}`}
                className={`vorn-bs-entry${current ? ' is-current' : ''}${dragging === name ? ' is-dragging' : ''}${over === name && dragging !== name ? ' is-over' : ''}`}
              >
                {header(b)}
                {open.has(name) && <MenuLinks entries={kind?.menu(name) ?? []} disabled={b.status === 'ERROR'} />}
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
