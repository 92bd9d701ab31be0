// What the interface knows of one broker kind: the shared screens (routes, brokers sidebar, kind
// icon, registration list and form) read it from the kinds list and name no kind themselves.
import type { FetchQueryOptions } from '@tanstack/react-query';
import type { FormInstance } from 'antd';
import type { ComponentType, ReactNode } from 'react';
import type { PageModule } from '../components/common/loadPage';

export type Rec = Record<string, unknown>;

// A page's code, loaded once under its name (its path below src/).
export interface PageCode<M extends PageModule = PageModule> {
  name: string;
  load: () => Promise<M>;
}

// The reads of a screen level, asked for at start beside its code (routes/preload.ts).
export type Reads = (pathname: string, params: URLSearchParams) => Promise<FetchQueryOptions[]>;

// An entry of a broker's fold-out menu in the brokers sidebar: a label key (or a literal label) and
// its target, or a group of entries.
export interface MenuEntry {
  label: string;
  to?: string;
  children?: MenuEntry[];
}

// The fields of the kind's registration form; `kindSelect` is the kind chooser, which the fields
// place first.
export interface FieldsProps {
  form: FormInstance;
  kindSelect: ReactNode;
}

export interface BrokerKind {
  // The broker type's name in the API.
  type: string;
  // The kind chooser's label.
  label: string;
  // The kind's badge: its letters and its colour (another one in the dark theme, if given).
  icon: { text: string; color: string; darkColor?: string };
  // The kind's area below the brokers page: its route pattern (a broker's name in it), the page
  // and the permission that shows it.
  area: { route: string; page: PageCode; permission: string };
  // The first part of the area's path below /ui/brokers/.
  segment: string;
  // The code and reads a first screen below the area asks for at start, by path.
  preload: { chunks: [RegExp, PageCode[]][]; reads?: [RegExp, Reads][] };
  // The broker's screens in the sidebar's fold-out menu.
  menu: (brokerName: string) => MenuEntry[];
  // The kind's registration code: its form's fields and its rules, one chunk that only the
  // registration list loads.
  registration: PageCode<RegistrationModule>;
}

// What the registration list does with a record of the kind.
export interface RegistrationRules {
  // The members of a fresh record beside its type.
  fresh?: () => Rec;
  // A stored record as the edit form starts from it.
  edit?: (stored: Rec) => Rec;
  // The record before it is compacted and sent.
  prepare?: (form: Rec) => Rec;
  // The connection summary of a list item: [label key, value] rows (empty values are left out).
  summary: (stored: Rec) => [string, unknown][];
}

// A kind's registration code (its `form.tsx`): the fields as the default export, and the rules.
export interface RegistrationModule {
  default: ComponentType<FieldsProps>;
  rules: RegistrationRules;
}

// A stored secret as the summary shows it.
export const masked = (v: unknown) => (v === undefined || v === null || v === '' ? undefined : '********');

// The summary of a kind reached by an address and a login.
export const urlLoginSummary = (b: Rec): [string, unknown][] => [
  ['URL', b.url],
  ['brokersArea.form.username', b.username],
  ['brokersArea.form.password', masked(b.password)],
];
