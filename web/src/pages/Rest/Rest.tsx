// The REST page: the tree of saved requests on the left, and on the right the request view, the
// information panel of a collection or folder, or the empty state.
import { useQuery, useQueryClient } from '@tanstack/react-query';
import { Avatar, Descriptions, Empty, Flex, Input, Splitter, Typography } from 'antd';
import { useEffect, useState } from 'react';
import { percents, useLayout } from '../../lib/layouts';
import { useTranslation } from 'react-i18next';
import { PageHeading } from '../../components/common/PageHeading';
import { formatDateTime, MISSING_VALUE } from '../../lib/utils/format';
import { reportError } from '../../lib/api/errors';
import { toast } from '../../lib/toast';
import { saveDocument } from './restExport';
import { DeleteDialog, NameDialog } from './RestDialogs';
import { restApi, type Collection, type TreeItem } from './restApi';
import { canMove, type DragSource, type DropTarget } from './restLogic';
import { requestSelection, RestTree, type Selected, type TreeActions } from './RestTree';
import { ImportDrawer } from './ImportDrawer';
import { RequestView, type SendMode } from './RequestView';
import './rest.css';

type Dialog =
  | { kind: 'name'; title: string; label: string; initial?: string; confirm: (name: string) => Promise<unknown> }
  | {
      kind: 'delete';
      title: string;
      question: string;
      forceText?: string;
      confirm: (force: boolean) => Promise<unknown>;
    };

function InfoPanel({ selected, collections }: { selected: Selected; collections: Collection[] }) {
  const { t } = useTranslation();
  const client = useQueryClient();
  const isCollection = selected.kind === 'COLLECTION';
  const entity = (isCollection ? collections.find((c) => c.id === selected.id) : selected.entity) as
    (Collection & TreeItem) | undefined;
  const stored = entity?.description ?? '';
  const [text, setText] = useState(stored);
  useEffect(() => setText(stored), [stored, selected.id]);
  const save = async () => {
    const description = text.trim();
    if (description === stored.trim() || !entity) return;
    if (isCollection) {
      await restApi.updateCollection({ id: entity.id, name: entity.name, description });
      toast.success(t('restArea.done.collectionUpdated'));
    } else {
      await restApi.describeFolder(selected.collectionId, entity.id, description);
      toast.success(t('restArea.done.folderUpdated'));
    }
    await client.invalidateQueries({ queryKey: ['rest'] });
  };
  const or = (v: unknown) => (v === undefined || v === null || v === '' ? MISSING_VALUE : String(v));
  return (
    <div className="vorn-rest-info" data-testid="rest-info">
      <Typography.Title level={5} style={{ marginTop: 0 }}>
        {isCollection ? t('restArea.info.collection') : t('restArea.info.folder')}
      </Typography.Title>
      <Descriptions column={1} bordered size="small">
        <Descriptions.Item label={t('restArea.info.id')}>{or(entity?.id)}</Descriptions.Item>
        <Descriptions.Item label={t('restArea.info.name')}>{or(entity?.name)}</Descriptions.Item>
        {isCollection && (
          <Descriptions.Item label={t('restArea.info.author')}>
            {entity?.author?.login ? (
              <Flex gap={8} align="center">
                <Avatar size="small" src={entity.author.smallImageLink || undefined}>
                  {entity.author.login[0]?.toUpperCase()}
                </Avatar>
                {entity.author.login}
              </Flex>
            ) : (
              MISSING_VALUE
            )}
          </Descriptions.Item>
        )}
        <Descriptions.Item label={t('restArea.info.created')}>
          {entity?.created ? formatDateTime(entity.created) : MISSING_VALUE}
        </Descriptions.Item>
      </Descriptions>
      <Typography.Paragraph strong style={{ marginTop: 16 }}>
        {t('restArea.info.description')}
      </Typography.Paragraph>
      <Input.TextArea
        aria-label={t('restArea.info.description')}
        rows={6}
        maxLength={255}
        placeholder={t('restArea.info.descriptionPlaceholder')}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void save()}
      />
    </div>
  );
}

export default function Rest() {
  const { t } = useTranslation();
  const client = useQueryClient();
  const [showInternal, setShowInternal] = useState(false);
  const [selected, setSelected] = useState<Selected | undefined>();
  const [dialog, setDialog] = useState<Dialog | null>(null);
  const [importing, setImporting] = useState(false);
  const [sendMode, setSendMode] = useState<SendMode>('SERVER');
  const [split, setSplit] = useLayout<string[]>('Rest page panel', ['20%', '80%']);
  const collections = useQuery({ queryKey: ['rest', 'collections'], queryFn: restApi.getCollections });
  const list = collections.data ?? [];
  const refresh = () => client.invalidateQueries({ queryKey: ['rest'] });
  const done = async (text: string) => {
    toast.success(t(`restArea.done.${text}`));
    await refresh();
  };
  const nameDialog = (
    title: string,
    label: string,
    initial: string | undefined,
    confirm: (n: string) => Promise<unknown>,
  ) => setDialog({ kind: 'name', title, label, initial, confirm });
  const deleteDialog = (
    title: string,
    question: string,
    forceText: string | undefined,
    confirm: (f: boolean) => Promise<unknown>,
  ) => setDialog({ kind: 'delete', title, question, forceText, confirm });
  const unselect = (id: number) => {
    if (selected?.id === id) setSelected(undefined);
  };

  // A move is shown at once: the item leaves its source list and joins the target list; the
  // previous lists come back when the backend refuses it.
  const move = async (source: DragSource, target: DropTarget) => {
    if (!canMove(source, target)) return;
    const listKey = (collectionId: number, parentId?: number) =>
      parentId === undefined ? ['rest', 'collections'] : ['rest', 'folder', collectionId, parentId, showInternal];
    const readList = (collectionId: number, parentId?: number): TreeItem[] | undefined =>
      parentId === undefined
        ? client.getQueryData<Collection[]>(['rest', 'collections'])?.find((c) => c.id === collectionId)?.content
        : client.getQueryData<TreeItem[]>(listKey(collectionId, parentId));
    const writeList = (collectionId: number, parentId: number | undefined, items: TreeItem[]) => {
      if (parentId === undefined)
        client.setQueryData<Collection[]>(['rest', 'collections'], (all) =>
          all?.map((c) => (c.id === collectionId ? { ...c, content: items } : c)),
        );
      else client.setQueryData(listKey(collectionId, parentId), items);
    };
    const sourceList = readList(source.collectionId, source.parentId) ?? [];
    const targetList = readList(target.collectionId, target.parentId);
    const item = sourceList.find((i) => i.id === source.id && i.type === source.kind);
    const priorCollections = client.getQueryData<Collection[]>(['rest', 'collections']);
    const priorTarget = targetList;
    const priorSource = sourceList;
    if (item) {
      writeList(
        source.collectionId,
        source.parentId,
        sourceList.filter((i) => i !== item),
      );
      if (targetList !== undefined)
        writeList(target.collectionId, target.parentId, [
          ...(readList(target.collectionId, target.parentId) ?? []),
          { ...item, collection: target.collectionId },
        ]);
    }
    try {
      if (source.kind === 'FOLDER') {
        await restApi.moveFolder(target.collectionId, source.id, target.parentId);
        toast.success(t('restArea.done.folderMoved'));
      } else {
        await restApi.moveRequest(source.id, target.collectionId, target.parentId);
        toast.success(t('restArea.done.requestMoved'));
      }
    } catch (e) {
      client.setQueryData(['rest', 'collections'], priorCollections);
      if (source.parentId !== undefined)
        client.setQueryData(listKey(source.collectionId, source.parentId), priorSource);
      if (target.parentId !== undefined && priorTarget !== undefined)
        client.setQueryData(listKey(target.collectionId, target.parentId), priorTarget);
      throw e;
    } finally {
      await refresh();
    }
  };

  const actions: TreeActions = {
    selected,
    move: (source, target) => void move(source, target).catch(reportError),
    showInternal,
    select: setSelected,
    favorite: async (c) => {
      await restApi.favorite(c, !c.favorite);
      await done(c.favorite ? 'favoriteRemoved' : 'favoriteAdded');
    },
    addFolder: async (collectionId, parentId) => {
      await restApi.createFolder(collectionId, parentId);
      await done('folderCreated');
    },
    // A new request opens at once in the editor.
    addRequest: async (collectionId, parentId) => {
      const request = await restApi.addRequest(collectionId, parentId);
      await done('requestCreated');
      if (request?.id !== undefined) setSelected(requestSelection({ ...request, id: request.id }, collectionId, parentId));
    },
    renameCollection: (c) =>
      nameDialog(t('restArea.menu.editCollection'), t('restArea.names.collection'), c.name, async (name) => {
        await restApi.updateCollection({ id: c.id, name });
        await done('collectionUpdated');
      }),
    deleteCollection: (c) =>
      deleteDialog(
        t('restArea.menu.deleteCollection'),
        `${t('restArea.confirmDelete.collection')}${c.name}?`,
        c.empty === true ? undefined : t('restArea.forceCollection'),
        async (force) => {
          await restApi.deleteCollection(c.id, c.empty === true ? undefined : force);
          unselect(c.id);
          await done('collectionDeleted');
        },
      ),
    exportCollection: async (c, type) => {
      const document = await restApi.exportCollection(c.id, type);
      if (await saveDocument(c.name ?? 'collection', type, document, t))
        toast.success(t('restArea.done.collectionExported'));
    },
    copyFolder: async (f) => {
      await restApi.duplicateFolder(f.collection!, f.id);
      await done('folderCopied');
    },
    renameFolder: (f) =>
      nameDialog(t('restArea.menu.editFolder'), t('restArea.names.folder'), f.name, async (name) => {
        await restApi.renameFolder(f.collection!, f.id, name);
        await done('folderUpdated');
      }),
    deleteFolder: (f) =>
      deleteDialog(
        t('restArea.menu.deleteFolder'),
        `${t('restArea.confirmDelete.folder')}${f.name}?`,
        t('restArea.forceFolder'),
        async (force) => {
          await restApi.deleteFolder(f.collection!, f.id, force);
          unselect(f.id);
          await done('folderDeleted');
        },
      ),
    renameRequest: (r) =>
      nameDialog(t('restArea.menu.editRequest'), t('restArea.names.request'), r.name, async (name) => {
        const stored = await restApi.getRequest(r.id);
        await restApi.updateRequest({
          type: 'REQUEST',
          url: stored.url?.trim(),
          id: r.id,
          name,
          method: stored.method,
        });
        await done('requestUpdated');
      }),
    copyRequest: async (r) => {
      await restApi.copyRequest(r.id);
      await done('requestCopied');
    },
    deleteRequest: (r) =>
      deleteDialog(
        t('restArea.menu.deleteRequest'),
        `${t('restArea.confirmDelete.request')}${r.name}?`,
        undefined,
        async () => {
          await restApi.deleteRequest(r.id);
          unselect(r.id);
          await done('requestDeleted');
        },
      ),
    renameResponse: (_requestId, r) =>
      nameDialog(t('restArea.menu.editResponse'), t('restArea.names.response'), r.name, async (name) => {
        const stored = await restApi.getResponse(r.id);
        await restApi.updateResponse(r.id, { ...stored, name });
        await done('responseRenamed');
      }),
    deleteResponse: (_requestId, r) =>
      deleteDialog(
        t('restArea.menu.deleteResponse'),
        `${t('restArea.confirmDelete.response')}${r.name}`,
        undefined,
        async () => {
          await restApi.deleteResponse(r.id);
          unselect(r.id);
          await done('responseDeleted');
        },
      ),
  };

  let content;
  if (!selected)
    content = (
      <Flex className="vorn-rest-nothing" align="center" justify="center">
        <Empty
          description={
            <>
              {t('restArea.selectEntity')}
              <br />
              {t('restArea.selectEntityDetails')}
            </>
          }
        />
      </Flex>
    );
  else if (selected.kind === 'COLLECTION' || selected.kind === 'FOLDER')
    content = <InfoPanel selected={selected} collections={list} />;
  else
    content = (
      <RequestView
        key={`${selected.kind}-${selected.id}`}
        selected={selected}
        onSaved={refresh}
        sendMode={sendMode}
        onSendMode={setSendMode}
      />
    );

  return (
    <div className="vorn-rest-page">
      <PageHeading title={t('general.rest')} />
      <Splitter className="vorn-rest-split" onResize={(sizes) => setSplit(percents(sizes))}>
        <Splitter.Panel size={split[0]} min="20%" max="50%" collapsible>
          <RestTree
            actions={actions}
            collections={list}
            loading={collections.isLoading}
            onShowInternal={(v) => setShowInternal(v)}
            onAddCollection={() =>
              nameDialog(t('restArea.addCollection'), t('restArea.names.collection'), '', async (name) => {
                await restApi.createCollection(name);
                await done('collectionCreated');
              })
            }
            onImport={() => setImporting(true)}
          />
        </Splitter.Panel>
        <Splitter.Panel size={split[1]}>{content}</Splitter.Panel>
      </Splitter>
      <ImportDrawer open={importing} onClose={() => setImporting(false)} />
      <NameDialog
        open={dialog?.kind === 'name'}
        title={dialog?.kind === 'name' ? dialog.title : ''}
        label={dialog?.kind === 'name' ? dialog.label : ''}
        initial={dialog?.kind === 'name' ? dialog.initial : ''}
        onClose={() => setDialog(null)}
        onConfirm={(name) => (dialog?.kind === 'name' ? dialog.confirm(name) : Promise.resolve())}
      />
      <DeleteDialog
        open={dialog?.kind === 'delete'}
        title={dialog?.kind === 'delete' ? dialog.title : ''}
        question={dialog?.kind === 'delete' ? dialog.question : ''}
        forceText={dialog?.kind === 'delete' ? dialog.forceText : undefined}
        onClose={() => setDialog(null)}
        onConfirm={(force) => (dialog?.kind === 'delete' ? dialog.confirm(force) : Promise.resolve())}
      />
    </div>
  );
}
