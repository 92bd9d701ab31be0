// Saving an exported collection: through the shell's save dialog inside the desktop, otherwise as
// a browser download.
import { saveOrDownload } from '../../lib/shell/bridge';
import { toast } from '../../lib/toast';
import { exportFileName, exportFormat, type ExchangeType } from './restLogic';

export async function saveDocument(
  name: string,
  type: ExchangeType,
  document: unknown,
  t: (k: string) => string,
): Promise<boolean> {
  if (document === undefined || document === null || document === '') {
    toast.error(t('restArea.noDownloadData'));
    return false;
  }
  try {
    const content = typeof document === 'string' ? document : JSON.stringify(document, null, 2);
    const yaml = exportFormat(type) === 'YAML';
    return await saveOrDownload(content, exportFileName(name, type), yaml ? 'application/yaml' : 'application/json');
  } catch {
    toast.error(t('restArea.downloadFailed'));
    return false;
  }
}
