// The flag of an interface language, drawn inline: it shows the same on every machine, whatever
// fonts the machine has.
import { useId } from 'react';

function RussianFlag() {
  return (
    <>
      <rect width="60" height="10" fill="#fff" />
      <rect y="10" width="60" height="10" fill="#0039a6" />
      <rect y="20" width="60" height="10" fill="#d52b1e" />
    </>
  );
}

function BritishFlag() {
  const clip = useId();
  return (
    <>
      <clipPath id={clip}>
        <path d="M30,15 h30 v15 z v15 h-30 z h-30 v-15 z v-15 h30 z" />
      </clipPath>
      <rect width="60" height="30" fill="#012169" />
      <path d="M0,0 L60,30 M60,0 L0,30" stroke="#fff" strokeWidth="6" />
      <path d="M0,0 L60,30 M60,0 L0,30" clipPath={`url(#${clip})`} stroke="#c8102e" strokeWidth="4" />
      <path d="M30,0 v30 M0,15 h60" stroke="#fff" strokeWidth="10" />
      <path d="M30,0 v30 M0,15 h60" stroke="#c8102e" strokeWidth="6" />
    </>
  );
}

export function LanguageFlag({ code }: { code: 'RU' | 'EN' }) {
  return (
    <svg
      className="vorn-language-flag"
      data-language={code}
      viewBox="0 0 60 30"
      width="20"
      height="10"
      aria-hidden="true"
    >
      {code === 'RU' ? <RussianFlag /> : <BritishFlag />}
    </svg>
  );
}
