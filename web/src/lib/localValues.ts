// Values this browser keeps beside the stored settings. Storage may be unavailable (a private
// window, a policy): reading then gives nothing, and writing leaves the setting to the backend.
export function readLocal(key: string): string | null {
  try {
    return window.localStorage.getItem(key);
  } catch {
    return null;
  }
}

export function writeLocal(key: string, value: string) {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // storage unavailable: the setting still lives in the backend
  }
}
