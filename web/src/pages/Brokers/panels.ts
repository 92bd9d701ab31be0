// The sidebar's share of the brokers page while its divider is dragged: between 10 % and 50 %,
// and folded to 0 when dragged below half the smallest width.
export function panelWidth(percent: number): number {
  if (percent < 5) return 0;
  return Math.round(Math.min(50, Math.max(10, percent)) * 10) / 10;
}
