// A confetti burst over the window, once: `pieces` coloured flakes falling for about two seconds
// on a canvas of their own, removed at the end.
const COLOURS = ['#f26b1d', '#52c41a', '#1677ff', '#faad14', '#eb2f96', '#13c2c2'];

export function playConfetti(pieces: number): void {
  if (typeof document === 'undefined' || window.matchMedia?.('(prefers-reduced-motion: reduce)').matches) return;
  const canvas = document.createElement('canvas');
  canvas.className = 'vorn-confetti';
  canvas.width = window.innerWidth;
  canvas.height = window.innerHeight;
  document.body.appendChild(canvas);
  const ctx = canvas.getContext('2d');
  if (!ctx) {
    canvas.remove();
    return;
  }
  const flakes = Array.from({ length: pieces }, () => ({
    x: canvas.width / 2 + (Math.random() - 0.5) * canvas.width * 0.3,
    y: canvas.height * 0.6,
    vx: (Math.random() - 0.5) * 18,
    vy: -8 - Math.random() * 14,
    size: 3 + Math.random() * 5,
    colour: COLOURS[Math.floor(Math.random() * COLOURS.length)],
  }));
  const end = performance.now() + 2200;
  const frame = (now: number) => {
    ctx.clearRect(0, 0, canvas.width, canvas.height);
    for (const f of flakes) {
      f.vy += 0.45;
      f.vx *= 0.99;
      f.x += f.vx;
      f.y += f.vy;
      ctx.fillStyle = f.colour;
      ctx.fillRect(f.x, f.y, f.size, f.size * 0.6);
    }
    if (now < end) requestAnimationFrame(frame);
    else canvas.remove();
  };
  requestAnimationFrame(frame);
}
