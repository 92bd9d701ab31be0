// The dashboard's panels and dialogs, each loaded the first time it opens: the send forms of every
// broker kind, the REST request view, the parameters drawer and the template drawers stay out of
// the dashboard's start.
import { onDemand } from '../../components/common/onDemand';

export const SendPanel = onDemand(
  () => import('./SendPanels').then((m) => m.SendPanel),
  (p) => p.target !== undefined,
);
export const SidePanel = onDemand(
  () => import('../../components/BrokerScreens/SendPanel').then((m) => m.SidePanel),
  (p) => p.open,
);
export const RequestView = onDemand(
  () => import('../Rest/RequestView').then((m) => m.RequestView),
  () => true,
);
export const NameDialog = onDemand(
  () => import('../Rest/RestDialogs').then((m) => m.NameDialog),
  (p) => p.open,
);
export const DeleteDialog = onDemand(
  () => import('../Rest/RestDialogs').then((m) => m.DeleteDialog),
  (p) => p.open,
);
export const CreateTemplateDrawer = onDemand(
  () => import('../../components/Templates/TemplateDrawers').then((m) => m.CreateTemplateDrawer),
  (p) => p.open,
);
export const CopyTemplateDrawer = onDemand(
  () => import('../../components/Templates/TemplateDrawers').then((m) => m.CopyTemplateDrawer),
  (p) => p.open,
);
export const ShareTemplateModal = onDemand(
  () => import('../../components/Templates/TemplatesList').then((m) => m.ShareTemplateModal),
  (p) => p.templateId !== undefined,
);
