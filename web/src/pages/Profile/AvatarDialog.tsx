// The avatar dialog: choose a picture, crop a square of it, upload a large and a small JPEG.
import { Button, Flex, Modal, Slider } from 'antd';
import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { uploadDirect } from '../../lib/api/upload';
import { toast } from '../../lib/toast';
import { AVATAR_ACCEPT, checkAvatarFile, clampCrop, CROP_MIN, initialCrop, type Crop } from './profileLogic';

function cut(img: HTMLImageElement, crop: Crop, scale: number, size: number): Promise<Blob> {
  const canvas = document.createElement('canvas');
  canvas.width = size;
  canvas.height = size;
  const ctx = canvas.getContext('2d');
  if (!ctx) return Promise.reject(new Error('no canvas'));
  ctx.drawImage(img, crop.x * scale, crop.y * scale, crop.size * scale, crop.size * scale, 0, 0, size, size);
  return new Promise((ok, fail) => canvas.toBlob((b) => (b ? ok(b) : fail(new Error('no image'))), 'image/jpeg', 1));
}

export function AvatarDialog({ open, onClose, onDone }: { open: boolean; onClose: () => void; onDone: () => void }) {
  const { t } = useTranslation();
  const input = useRef<HTMLInputElement>(null);
  const img = useRef<HTMLImageElement>(null);
  const preview = useRef<HTMLCanvasElement>(null);
  const [src, setSrc] = useState<string | null>(null);
  const [crop, setCrop] = useState<Crop | null>(null);
  const [box, setBox] = useState({ w: 0, h: 0 });
  const [dragging, setDragging] = useState(false);
  const drag = useRef<{ x: number; y: number; crop: Crop } | null>(null);

  // Each opening starts afresh.
  useEffect(() => {
    if (!open) return;
    setSrc(null);
    setCrop(null);
  }, [open]);
  useEffect(() => () => (src ? URL.revokeObjectURL(src) : undefined), [src]);

  // The preview is drawn 100 ms after the crop settles.
  useEffect(() => {
    if (!crop || dragging || !img.current || !preview.current) return;
    const timer = setTimeout(() => {
      const el = img.current;
      const canvas = preview.current;
      const ctx = canvas?.getContext('2d');
      if (!el || !canvas || !ctx) return;
      const scale = el.naturalWidth / el.width;
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.drawImage(
        el,
        crop.x * scale,
        crop.y * scale,
        crop.size * scale,
        crop.size * scale,
        0,
        0,
        canvas.width,
        canvas.height,
      );
    }, 100);
    return () => clearTimeout(timer);
  }, [crop, dragging]);

  const choose = (file: File | undefined) => {
    if (!file) return;
    const rejection = checkAvatarFile(file);
    if (rejection) {
      toast.error(t('error'), rejection.lines.map(([k, p]) => t(k, p)).join('\n'));
      if (input.current) input.current.value = '';
      return;
    }
    setCrop(null);
    setSrc(URL.createObjectURL(file));
  };

  const upload = async () => {
    const el = img.current;
    if (!el || !crop) return;
    let large: Blob;
    let small: Blob;
    try {
      const scale = el.naturalWidth / el.width;
      [large, small] = await Promise.all([cut(el, crop, scale, 250), cut(el, crop, scale, 50)]);
    } catch {
      toast.error(t('error'), t('anErrorOccured'));
      return;
    }
    const form = new FormData();
    form.append('large', large, 'large.jpg');
    form.append('small', small, 'small.jpg');
    // Any completed request closes the dialog; its status is not looked at.
    await uploadDirect('/core/avatar', form).catch(() => undefined);
    onClose();
    onDone();
  };

  return (
    <Modal
      open={open}
      title={t('profilePage.avatarTitle')}
      onCancel={() => !dragging && onClose()}
      mask={{ closable: !dragging }}
      footer={
        <Flex justify="space-between">
          <Button onClick={() => input.current?.click()}>{t('profilePage.choosePhoto')}</Button>
          {crop && (
            <Button type="primary" onClick={() => void upload()}>
              {t('profilePage.uploadPhoto')}
            </Button>
          )}
        </Flex>
      }
      width={640}
      destroyOnHidden
    >
      <input
        ref={input}
        type="file"
        accept={AVATAR_ACCEPT}
        style={{ display: 'none' }}
        data-testid="avatar-input"
        onChange={(e) => choose(e.target.files?.[0])}
      />
      {src && (
        <Flex gap={16} align="flex-start">
          <div
            className="vorn-crop"
            onPointerMove={(e) => {
              if (!drag.current) return;
              const d = drag.current;
              setCrop(
                clampCrop({ ...d.crop, x: d.crop.x + e.clientX - d.x, y: d.crop.y + e.clientY - d.y }, box.w, box.h),
              );
            }}
            onPointerUp={() => {
              drag.current = null;
              setDragging(false);
            }}
          >
            <img
              ref={img}
              src={src}
              alt=""
              draggable={false}
              onLoad={(e) => {
                const el = e.currentTarget;
                setBox({ w: el.width, h: el.height });
                setCrop(initialCrop(el.width, el.height));
              }}
            />
            {crop && (
              <div
                className="vorn-crop-box"
                data-testid="crop-box"
                style={{ left: crop.x, top: crop.y, width: crop.size, height: crop.size }}
                onPointerDown={(e) => {
                  (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
                  drag.current = { x: e.clientX, y: e.clientY, crop };
                  setDragging(true);
                }}
              />
            )}
          </div>
          {crop && (
            <Flex vertical gap={8} align="center">
              <canvas ref={preview} width={100} height={100} className="vorn-avatar-preview" />
              <Slider
                style={{ width: 100 }}
                min={Math.min(CROP_MIN, box.w, box.h)}
                max={Math.max(Math.min(box.w, box.h), 1)}
                value={crop.size}
                onChange={(size) => setCrop(clampCrop({ ...crop, size }, box.w, box.h))}
              />
            </Flex>
          )}
        </Flex>
      )}
    </Modal>
  );
}
