import { createContext, useContext, useEffect, useRef, useState, type ReactNode } from 'react';
import { isSeason, SEASON_STORAGE_KEY, seasonDecorationOn } from '../lib/utils/season';
import { useSettings } from './settings';

interface SeasonValue {
  inSeason: boolean;
  on: boolean;
  setOn(on: boolean): void;
}

const SeasonContext = createContext<SeasonValue>({ inSeason: false, on: false, setOn: () => {} });

export function SeasonProvider({ children }: { children: ReactNode }) {
  const inSeason = isSeason();
  const [on, setOnState] = useState(() => seasonDecorationOn(window.localStorage));
  const setOn = (value: boolean) => {
    window.localStorage.setItem(SEASON_STORAGE_KEY, value ? 'true' : 'false');
    setOnState(value);
  };
  return (
    <SeasonContext.Provider value={{ inSeason, on: inSeason && on, setOn }}>
      {children}
      {inSeason && on && <Snowfall />}
    </SeasonContext.Provider>
  );
}

export function useSeason() {
  return useContext(SeasonContext);
}

interface Flake {
  x: number;
  y: number;
  r: number;
  speed: number;
}

// 150 flakes, radius 0.2 to 1.4, speed 0.1 to 0.4.
function Snowfall() {
  const { theme } = useSettings();
  const ref = useRef<HTMLCanvasElement>(null);
  useEffect(() => {
    const canvas = ref.current;
    const ctx = canvas?.getContext('2d');
    if (!canvas || !ctx) return;
    const resize = () => {
      canvas.width = window.innerWidth;
      canvas.height = window.innerHeight;
    };
    resize();
    window.addEventListener('resize', resize);
    const flakes: Flake[] = Array.from({ length: 150 }, () => ({
      x: Math.random() * canvas.width,
      y: Math.random() * canvas.height,
      r: 0.2 + Math.random() * 1.2,
      speed: 0.1 + Math.random() * 0.3,
    }));
    let frame = 0;
    const draw = () => {
      ctx.clearRect(0, 0, canvas.width, canvas.height);
      ctx.fillStyle = theme === 'DARK' ? '#fff' : '#8bb3fd';
      for (const f of flakes) {
        f.y += f.speed;
        if (f.y > canvas.height) {
          f.y = -2;
          f.x = Math.random() * canvas.width;
        }
        ctx.beginPath();
        ctx.arc(f.x, f.y, f.r * 2, 0, Math.PI * 2);
        ctx.fill();
      }
      frame = requestAnimationFrame(draw);
    };
    frame = requestAnimationFrame(draw);
    return () => {
      cancelAnimationFrame(frame);
      window.removeEventListener('resize', resize);
    };
  }, [theme]);
  return <canvas ref={ref} className="vorn-snowfall" aria-hidden />;
}
