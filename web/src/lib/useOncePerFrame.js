import { useEffect, useState } from 'react';

// The value as of the last animation frame. Progress events come far faster than frames, and a
// CSS transition restarted several times within one frame starts each time from the same stale
// width, so a bar fed every event stands still; fed once a frame, it follows.
export function useOncePerFrame(value) {
  const [shown, setShown] = useState(value);
  useEffect(() => {
    if (Object.is(value, shown)) return undefined;
    const frame = requestAnimationFrame(() => setShown(value));
    return () => cancelAnimationFrame(frame);
  }, [value, shown]);
  return shown;
}
