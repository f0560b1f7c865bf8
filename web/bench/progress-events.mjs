// Prints how fast the page takes progress events: batches as the shell sends them, through
// the page interface's receive() into the store's handler. Figures only; it never fails.
//   npm run bench
globalThis.window = globalThis;
globalThis.__LAUNCHER_API_ORIGIN__ = 'https://api.bench.invalid';
globalThis.__LAUNCHER_DEFAULT_INSTALL_PATH__ = '~/Games/TallGrove';
globalThis.__LAUNCHER_NEWS_SITE_URL__ = 'https://www.bench.invalid';

const { receive, registerEventHandler } = await import('../src/framework/ipc.js');
const { handleDownloadProgress, useLauncherStore } = await import('../src/store/useLauncherStore.js');

const handler = registerEventHandler((event) => handleDownloadProgress(event.payload));
let renders = 0;
useLauncherStore.subscribe(() => {
  renders += 1;
});

function batchOf(size) {
  return Array.from({ length: size }, (_, i) => ({
    kind: 'event',
    event: 'download-progress',
    eventId: 1,
    handler,
    payload: {
      downloaded_bytes: i * 65536,
      total_bytes: size * 65536,
      progress_percent: (i / size) * 100,
      speed_mbps: 12.5,
      current_package: 'client',
      current_file: `data/file-${i}.pak`,
      status: 'downloading',
    },
  }));
}

for (const size of [100, 1000, 10000]) {
  const batches = Math.max(5, Math.round(200000 / size));
  const texts = Array.from({ length: batches }, () => JSON.stringify(batchOf(size)));
  const start = process.hrtime.bigint();
  for (const text of texts) receive(JSON.parse(text));
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const events = size * batches;
  console.log(
    `batch ${String(size).padStart(5)}: ${events} events in ${(seconds * 1000).toFixed(1)} ms` +
      ` = ${Math.round(events / seconds).toLocaleString('en')} events/s, ${((seconds / batches) * 1000).toFixed(3)} ms per batch`,
  );
}
console.log(`store notifications: ${renders}`);
