// The tree of collections, folders, requests and stored responses, with each row's menu.
import {
  DownOutlined,
  FileTextOutlined,
  FolderOutlined,
  ImportOutlined,
  MoreOutlined,
  PlusOutlined,
  RightOutlined,
  SortAscendingOutlined,
  SortDescendingOutlined,
  StarFilled,
  EyeOutlined,
  EyeInvisibleOutlined,
} from '@ant-design/icons';
import { useQuery } from '@tanstack/react-query';
import { Button, Dropdown, Empty, Flex, Input, Spin, Tag, Tooltip, Typography, type MenuProps } from 'antd';
import { createContext, useContext, useRef, useState, type ReactNode } from 'react';
import { Trans, useTranslation } from 'react-i18next';
import { restApi, type Collection, type TreeItem } from './restApi';
import { bestDropTarget, methodLabel, METHOD_COLORS, type DragSource, type DropTarget, type ExchangeType } from './restLogic';

export type SelectedKind = 'COLLECTION' | 'FOLDER' | 'REQUEST' | 'RESPONSE' | 'MULTIREQUEST';

export interface Selected {
  kind: SelectedKind;
  id: number;
  collectionId: number;
  name?: string;
  parentId?: number;
  parentKind?: 'COLLECTION' | 'FOLDER';
  requestId?: number;
  entity?: Collection | TreeItem;
}

// The selection of a request in its collection, directly or in a folder.
export const requestSelection = (request: TreeItem, collectionId: number, parentId?: number): Selected => ({
  kind: 'REQUEST',
  id: request.id,
  collectionId,
  name: request.name,
  parentId: parentId ?? collectionId,
  parentKind: parentId === undefined ? 'COLLECTION' : 'FOLDER',
  entity: request,
});

export interface TreeActions {
  selected?: Selected;
  showInternal: boolean;
  select: (s: Selected) => void;
  favorite: (c: Collection) => void;
  addFolder: (collectionId: number, parentId?: number) => void;
  addRequest: (collectionId: number, parentId?: number) => void;
  renameCollection: (c: Collection) => void;
  deleteCollection: (c: Collection) => void;
  exportCollection: (c: Collection, type: ExchangeType) => void;
  copyFolder: (f: TreeItem) => void;
  renameFolder: (f: TreeItem) => void;
  deleteFolder: (f: TreeItem) => void;
  renameRequest: (r: TreeItem) => void;
  copyRequest: (r: TreeItem) => void;
  deleteRequest: (r: TreeItem) => void;
  renameResponse: (requestId: number, r: { id: number; name?: string }) => void;
  deleteResponse: (requestId: number, r: { id: number; name?: string }) => void;
  move: (source: DragSource, target: DropTarget) => void;
}

interface TreeContext extends TreeActions {
  targets: Map<string, DropTarget>;
  hoverKey?: string;
  beginDrag: (e: React.PointerEvent, source: DragSource, icon: ReactNode, label: ReactNode) => void;
}

const Actions = createContext<TreeContext | null>(null);
const useActions = () => useContext(Actions)!;

function Row({
  depth,
  selected,
  chevron,
  open,
  onToggle,
  onClick,
  icon,
  label,
  menu,
  testId,
  drag,
  drop,
}: {
  depth: number;
  selected: boolean;
  chevron: boolean;
  open?: boolean;
  onToggle?: () => void;
  onClick: () => void;
  icon?: ReactNode;
  label: ReactNode;
  menu: MenuProps['items'];
  testId: string;
  drag?: DragSource;
  drop?: DropTarget & { outline?: boolean };
}) {
  const a = useActions();
  if (drop) a.targets.set(testId, drop);
  const hover = a.hoverKey === testId;
  return (
    <div
      className={`vorn-rest-row${selected ? ' vorn-rest-row-selected' : ''}${hover && drop?.outline ? ' vorn-rest-row-target' : ''}`}
      style={{ paddingLeft: 4 + depth * 16 }}
      data-testid={testId}
      onClick={onClick}
      data-drop-key={drop ? testId : undefined}
      onPointerDown={(e) => {
        if (drag && e.button === 0 && !(e.target as HTMLElement).closest('button')) a.beginDrag(e, drag, icon, label);
      }}
    >
      <span
        className="vorn-rest-chevron"
        onClick={(e) => {
          e.stopPropagation();
          onToggle?.();
        }}
      >
        {chevron ? open ? <DownOutlined /> : <RightOutlined /> : null}
      </span>
      {icon}
      <span className="vorn-rest-row-name">{label}</span>
      <Dropdown menu={{ items: menu, onClick: ({ domEvent }) => domEvent.stopPropagation() }} trigger={['click']}>
        <Button
          size="small"
          type="text"
          aria-label="menu"
          className="vorn-rest-row-menu"
          icon={<MoreOutlined />}
          onClick={(e) => e.stopPropagation()}
        />
      </Dropdown>
    </div>
  );
}

function EmptyEntity({ folder, onAdd, depth }: { folder: boolean; onAdd: () => void; depth: number }) {
  const { t } = useTranslation();
  return (
    <div className="vorn-rest-empty" style={{ paddingLeft: 24 + depth * 16 }}>
      <Trans
        i18nKey="restArea.emptyEntity"
        values={{ entityType: folder ? t('restArea.entityFolder') : t('restArea.entityCollection').toLowerCase() }}
        components={[<a key="add" role="link" tabIndex={0} onClick={onAdd} />]}
      />
    </div>
  );
}

// Where a node stands: its depth, its parent folder and the folders above it.
interface Place {
  depth: number;
  parentId?: number;
  ancestors: number[];
}

// The drop zone at the top of an open collection or folder.
function DropZone({ testId, depth, drop }: { testId: string; depth: number; drop: DropTarget }) {
  const a = useActions();
  a.targets.set(testId, drop);
  return (
    <div
      className={`vorn-rest-dropzone${a.hoverKey === testId ? ' vorn-rest-dropzone-target' : ''}`}
      style={{ marginLeft: 4 + depth * 16 }}
      data-testid={testId}
      data-drop-key={testId}
    />
  );
}

function Items({
  items,
  depth,
  collectionId,
  parentId,
  ancestors,
}: { items: TreeItem[]; collectionId: number } & Place) {
  return (
    <>
      {items.map((item) =>
        item.type === 'FOLDER' ? (
          <FolderNode
            key={`f${item.id}`}
            folder={{ ...item, collection: item.collection ?? collectionId }}
            depth={depth}
            parentId={parentId}
            ancestors={ancestors}
          />
        ) : (
          <RequestNode
            key={`r${item.id}`}
            request={{ ...item, collection: item.collection ?? collectionId }}
            depth={depth}
            parentId={parentId}
            ancestors={ancestors}
          />
        ),
      )}
    </>
  );
}

function FolderNode({ folder, depth, parentId, ancestors }: { folder: TreeItem } & Place) {
  const { t } = useTranslation();
  const a = useActions();
  const [open, setOpen] = useState(false);
  const collectionId = folder.collection!;
  const content = useQuery({
    queryKey: ['rest', 'folder', collectionId, folder.id, a.showInternal],
    queryFn: () => restApi.folderContent(collectionId, folder.id, a.showInternal),
    enabled: open,
  });
  return (
    <>
      <Row
        depth={depth}
        testId={`rest-folder-${folder.name}`}
        drag={{ kind: 'FOLDER', id: folder.id, collectionId, parentId }}
        drop={{ collectionId, parentId: folder.id, ancestors: [...ancestors, folder.id], outline: true, kind: 'FOLDER_ROW' }}
        selected={a.selected?.kind === 'FOLDER' && a.selected.id === folder.id}
        chevron
        open={open}
        onToggle={() => setOpen(!open)}
        onClick={() => a.select({ kind: 'FOLDER', id: folder.id, collectionId, name: folder.name, entity: folder })}
        icon={<FolderOutlined className="vorn-rest-icon" />}
        label={folder.name}
        menu={[
          { key: 'f', label: t('restArea.menu.addFolder'), onClick: () => a.addFolder(collectionId, folder.id) },
          { key: 'r', label: t('restArea.menu.addRequest'), onClick: () => a.addRequest(collectionId, folder.id) },
          { key: 'c', label: t('restArea.menu.copyFolder'), onClick: () => a.copyFolder(folder) },
          { key: 'e', label: t('restArea.menu.editFolder'), onClick: () => a.renameFolder(folder) },
          { key: 'd', label: t('restArea.menu.deleteFolder'), danger: true, onClick: () => a.deleteFolder(folder) },
        ]}
      />
      {open && (
        <DropZone
          testId={`rest-zone-folder-${folder.name}`}
          depth={depth + 1}
          drop={{ collectionId, parentId: folder.id, ancestors: [...ancestors, folder.id], kind: 'FOLDER_ZONE' }}
        />
      )}
      {open &&
        (content.isLoading ? (
          <Spin size="small" />
        ) : (content.data ?? []).length === 0 ? (
          <EmptyEntity folder depth={depth + 1} onAdd={() => a.addRequest(collectionId, folder.id)} />
        ) : (
          <Items
            items={content.data ?? []}
            depth={depth + 1}
            collectionId={collectionId}
            parentId={folder.id}
            ancestors={[...ancestors, folder.id]}
          />
        ))}
    </>
  );
}

function RequestNode({ request, depth, parentId, ancestors }: { request: TreeItem } & Place) {
  const { t } = useTranslation();
  const a = useActions();
  const [open, setOpen] = useState(false);
  const responses = useQuery({
    queryKey: ['rest', 'responses', request.id],
    queryFn: () => restApi.responses(request.id),
    enabled: open,
  });
  const collectionId = request.collection!;
  return (
    <>
      <Row
        depth={depth}
        testId={`rest-request-${request.name}`}
        drag={{ kind: 'REQUEST', id: request.id, collectionId, parentId }}
        drop={{ collectionId, parentId, ancestors, kind: 'ITEM' }}
        selected={a.selected?.kind === 'REQUEST' && a.selected.id === request.id}
        chevron={!!request.hasSavedResponses}
        open={open}
        onToggle={() => setOpen(!open)}
        onClick={() => a.select(requestSelection(request, collectionId, parentId))}
        icon={
          <span className="vorn-rest-method" style={{ color: METHOD_COLORS[request.method ?? 'GET'] }}>
            {methodLabel(request.method)}
          </span>
        }
        label={
          <>
            {request.name}
            {request.internal && (
              <Tag className="vorn-rest-internal" color="purple">
                {t('restArea.internalLabel')}
              </Tag>
            )}
          </>
        }
        menu={[
          { key: 'e', label: t('restArea.menu.editRequest'), onClick: () => a.renameRequest(request) },
          { key: 'c', label: t('restArea.menu.copyRequest'), onClick: () => a.copyRequest(request) },
          { key: 'd', label: t('restArea.menu.deleteRequest'), danger: true, onClick: () => a.deleteRequest(request) },
        ]}
      />
      {open &&
        (responses.data ?? []).map((r) => (
          <Row
            key={r.id}
            depth={depth + 1}
            testId={`rest-response-${r.name}`}
            selected={a.selected?.kind === 'RESPONSE' && a.selected.id === r.id}
            chevron={false}
            onClick={() =>
              a.select({
                kind: 'RESPONSE',
                id: r.id,
                collectionId,
                name: r.name,
                requestId: request.id,
                parentId: parentId ?? collectionId,
                parentKind: parentId === undefined ? 'COLLECTION' : 'FOLDER',
              })
            }
            icon={<FileTextOutlined className="vorn-rest-icon" />}
            label={r.name}
            menu={[
              { key: 'e', label: t('restArea.menu.editResponse'), onClick: () => a.renameResponse(request.id, r) },
              {
                key: 'd',
                label: t('restArea.menu.deleteResponse'),
                danger: true,
                onClick: () => a.deleteResponse(request.id, r),
              },
            ]}
          />
        ))}
    </>
  );
}

function CollectionNode({ collection }: { collection: Collection }) {
  const { t } = useTranslation();
  const a = useActions();
  const [open, setOpen] = useState(false);
  const content = (collection.content ?? []).filter((i) => i.type === 'FOLDER' || !i.internal);
  return (
    <>
      <Row
        depth={0}
        testId={`rest-collection-${collection.name}`}
        drop={{ collectionId: collection.id, ancestors: [], outline: true, kind: 'COLLECTION_ROW' }}
        selected={a.selected?.kind === 'COLLECTION' && a.selected.id === collection.id}
        chevron
        open={open}
        onToggle={() => setOpen(!open)}
        onClick={() =>
          a.select({
            kind: 'COLLECTION',
            id: collection.id,
            collectionId: collection.id,
            name: collection.name,
            entity: collection,
          })
        }
        icon={collection.favorite ? <StarFilled className="vorn-rest-star" /> : undefined}
        label={collection.name}
        menu={[
          {
            key: 'star',
            label: t(collection.favorite ? 'restArea.menu.removeFavorite' : 'restArea.menu.addFavorite'),
            onClick: () => a.favorite(collection),
          },
          { key: 'f', label: t('restArea.menu.addFolder'), onClick: () => a.addFolder(collection.id) },
          { key: 'r', label: t('restArea.menu.addRequest'), onClick: () => a.addRequest(collection.id) },
          { key: 'e', label: t('restArea.menu.editCollection'), onClick: () => a.renameCollection(collection) },
          { type: 'divider' },
          {
            key: 'x',
            label: t('restArea.menu.exportCollection'),
            children: (['POSTMAN', 'OPENAPI', 'VORN'] as const).map((type) => ({
              key: type,
              label: type,
              onClick: () => a.exportCollection(collection, type),
            })),
          },
          {
            key: 'd',
            label: t('restArea.menu.deleteCollection'),
            danger: true,
            onClick: () => a.deleteCollection(collection),
          },
        ]}
      />
      {open &&
        (content.length === 0 ? (
          <EmptyEntity folder={false} depth={1} onAdd={() => a.addRequest(collection.id)} />
        ) : (
          <>
            <DropZone
              testId={`rest-zone-collection-${collection.name}`}
              depth={1}
              drop={{ collectionId: collection.id, ancestors: [], kind: 'COLLECTION_ZONE' }}
            />
            <Items items={content} depth={1} collectionId={collection.id} ancestors={[]} />
          </>
        ))}
    </>
  );
}

export function RestTree({
  actions,
  collections,
  loading,
  onAddCollection,
  onImport,
  onShowInternal,
}: {
  actions: TreeActions;
  collections: Collection[];
  loading: boolean;
  onAddCollection: () => void;
  onImport: () => void;
  onShowInternal: (v: boolean) => void;
}) {
  const { t } = useTranslation();
  const [search, setSearch] = useState('');
  const [ascending, setAscending] = useState(true);
  const targets = useRef(new Map<string, DropTarget>()).current;
  const [dragged, setDragged] = useState<{ icon: ReactNode; label: ReactNode; x: number; y: number } | null>(null);
  const [hoverKey, setHoverKey] = useState<string | undefined>();
  const swallowClick = useRef(false);
  // A drag starts once the pointer has moved 6 px; the row under the pointer at release is the
  // target.
  const beginDrag = (e: React.PointerEvent, source: DragSource, icon: ReactNode, label: ReactNode) => {
    const start = { x: e.clientX, y: e.clientY };
    let active = false;
    let key: string | undefined;
    // Within the tree, the best-scoring target; outside it, none.
    const tree = (e.currentTarget as HTMLElement).closest('.vorn-rest-tree');
    const keyAt = (x: number, y: number) => {
      const box = tree?.getBoundingClientRect();
      if (!tree || !box || x < box.left || x > box.right || y < box.top || y > box.bottom) return undefined;
      const candidates = [...tree.querySelectorAll<HTMLElement>('[data-drop-key]')].flatMap((el) => {
        const key = el.dataset.dropKey!;
        const kind = targets.get(key)?.kind;
        if (!kind) return [];
        const r = el.getBoundingClientRect();
        const left = r.left + parseFloat(getComputedStyle(el).paddingLeft || '0');
        return [{ key, kind, rect: { left, top: r.top, height: r.height } }];
      });
      return bestDropTarget({ x, y }, candidates);
    };
    const onMove = (m: PointerEvent) => {
      if (!active && Math.hypot(m.clientX - start.x, m.clientY - start.y) < 6) return;
      active = true;
      key = keyAt(m.clientX, m.clientY);
      setHoverKey(key);
      setDragged({ icon, label, x: m.clientX, y: m.clientY });
    };
    const onUp = () => {
      window.removeEventListener('pointermove', onMove);
      window.removeEventListener('pointerup', onUp);
      setDragged(null);
      setHoverKey(undefined);
      if (!active) return;
      swallowClick.current = true;
      setTimeout(() => (swallowClick.current = false), 0);
      const target = key ? targets.get(key) : undefined;
      if (target) actions.move(source, target);
    };
    window.addEventListener('pointermove', onMove);
    window.addEventListener('pointerup', onUp);
  };
  const shown = collections
    .filter((c) => (c.name ?? '').toLowerCase().includes(search.toLowerCase()))
    .sort((x, y) => (ascending ? 1 : -1) * (x.name ?? '').localeCompare(y.name ?? ''));
  return (
    <Actions.Provider value={{ ...actions, targets, hoverKey, beginDrag }}>
      <div
        className="vorn-rest-tree"
        onClickCapture={(e) => {
          if (swallowClick.current) e.stopPropagation();
        }}
      >
        {dragged && (
          <div className="vorn-rest-drag-label" style={{ left: dragged.x + 12, top: dragged.y + 8 }}>
            {dragged.icon} {dragged.label}
          </div>
        )}
        <Flex gap={4} align="center" className="vorn-rest-tree-top">
          <Input.Search
            placeholder={t('search')}
            allowClear
            value={search}
            onChange={(e) => setSearch(e.target.value)}
          />
          <Tooltip title={t('restArea.addCollection')}>
            <Button aria-label={t('restArea.addCollection')} icon={<PlusOutlined />} onClick={onAddCollection} />
          </Tooltip>
          <Tooltip title={t('restArea.importCollection')}>
            <Button aria-label={t('restArea.importCollection')} icon={<ImportOutlined />} onClick={onImport} />
          </Tooltip>
          <Tooltip title={t('restArea.toggleSort')}>
            <Button
              aria-label={t('restArea.toggleSort')}
              icon={ascending ? <SortAscendingOutlined /> : <SortDescendingOutlined />}
              onClick={() => setAscending(!ascending)}
            />
          </Tooltip>
          <Tooltip title={t('restArea.showInternal')}>
            <Button
              aria-label={t('restArea.showInternal')}
              type={actions.showInternal ? 'primary' : 'default'}
              icon={actions.showInternal ? <EyeOutlined /> : <EyeInvisibleOutlined />}
              onClick={() => onShowInternal(!actions.showInternal)}
            />
          </Tooltip>
        </Flex>
        {loading ? (
          <Spin />
        ) : shown.length === 0 ? (
          <Empty description={t('restArea.emptyList')} />
        ) : (
          shown.map((c) => <CollectionNode key={c.id} collection={c} />)
        )}
        <Typography.Text type="secondary" className="vorn-rest-tree-end" />
      </div>
    </Actions.Provider>
  );
}
