import { CloseOutlined, InboxOutlined } from '@ant-design/icons';
import { Button, Typography } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { toast } from '../../lib/toast';
import { checkFiles, DROP_ZONE_KINDS, fileCategory, randomFileId, type DropZoneKind } from './dropZoneRules';

export interface KeptFile {
  id: string;
  file: File;
  preview: string;
}

// The file drop zone: accepts files by drag and drop or by the file dialog, reports each
// rejection message once, and keeps the accepted files with an id and a preview address.
export function DropZone({
  kind,
  maxFiles,
  onChange,
  incoming,
}: {
  kind: DropZoneKind;
  maxFiles?: number;
  onChange?: (files: KeptFile[], totalSize: number) => void;
  // Files the caller adds (pasted ones), checked like dropped ones; a new object adds again.
  incoming?: { files: File[] };
}) {
  const { t } = useTranslation();
  const [files, setFiles] = useState<KeptFile[]>([]);
  const [over, setOver] = useState(false);
  const input = useRef<HTMLInputElement>(null);
  useEffect(() => () => files.forEach((f) => URL.revokeObjectURL(f.preview)), [files]);

  const update = (next: KeptFile[]) => {
    setFiles(next);
    onChange?.(
      next,
      next.reduce((sum, f) => sum + f.file.size, 0),
    );
  };

  const add = (list: FileList | File[] | null) => {
    if (!list) return;
    const dropped = Array.from(list);
    const { accepted, rejections } = checkFiles(dropped, kind, files.length, maxFiles);
    for (const r of rejections) toast.error(t('error'), t(r.key, r.params) + (r.suffix ?? ''));
    const kept = accepted.map((f) => ({
      id: randomFileId(),
      file: f as File,
      preview: URL.createObjectURL(f as File),
    }));
    update([...files, ...kept]);
  };

  useEffect(() => {
    if (incoming && incoming.files.length > 0) add(incoming.files as unknown as FileList);
    // only a new batch of incoming files adds
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [incoming]);

  return (
    <div>
      <div
        className={`vorn-dropzone${over ? ' active' : ''}`}
        role="button"
        tabIndex={0}
        onClick={() => input.current?.click()}
        onKeyDown={(e) => (e.key === 'Enter' || e.key === ' ') && input.current?.click()}
        onDragOver={(e) => {
          e.preventDefault();
          setOver(true);
        }}
        onDragLeave={() => setOver(false)}
        onDrop={(e) => {
          e.preventDefault();
          setOver(false);
          add(e.dataTransfer.files);
        }}
      >
        <InboxOutlined style={{ fontSize: 32 }} />
        <div>{t('dropzone.hint')}</div>
        <input
          ref={input}
          type="file"
          hidden
          // A form's style sheet shows file inputs as blocks, which would override the attribute.
          style={{ display: 'none' }}
          multiple={(maxFiles ?? DROP_ZONE_KINDS[kind].maxFiles ?? 2) > 1}
          accept={DROP_ZONE_KINDS[kind].extensions.join(',')}
          onChange={(e) => {
            add(e.target.files);
            e.target.value = '';
          }}
        />
      </div>
      {files.length > 0 && (
        <div className="vorn-dropzone-files">
          {files.map((f) => (
            <div key={f.id} style={{ position: 'relative' }}>
              {fileCategory(f.file) === 'image' ? (
                <img src={f.preview} alt={f.file.name} width={100} height={100} style={{ objectFit: 'cover' }} />
              ) : (
                <div
                  style={{ width: 100, height: 100, display: 'grid', placeItems: 'center', border: '1px solid #ccc' }}
                >
                  <Typography.Text ellipsis>{f.file.name.split('.')[0]}</Typography.Text>
                </div>
              )}
              <Button
                size="small"
                shape="circle"
                icon={<CloseOutlined />}
                aria-label={t('action.remove')}
                style={{ position: 'absolute', top: -8, right: -8 }}
                onClick={() => update(files.filter((x) => x.id !== f.id))}
              />
            </div>
          ))}
        </div>
      )}
    </div>
  );
}
