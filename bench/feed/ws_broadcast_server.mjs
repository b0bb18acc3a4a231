// A plain Node `ws` broadcast server with the overlay server's feed path and frame bytes, driven like
// the overlay side by overlay_feed_bench_server: one command per line on stdin.
//   count                 -> "count N" (connected subscribers)
//   publish COUNT RATE    -> publishes COUNT frames, RATE per second (0: full speed), then
//                            "published N SECONDS"; a side that falls behind stops after twice the
//                            planned time (full speed: 10 seconds) with the N it managed
import readline from 'node:readline';
import { WebSocketServer } from 'ws';

const port = Number(process.argv[2]);
const padding = process.argv[3] ?? '';
const wss = new WebSocketServer({ host: '127.0.0.1', port, path: '/ws' });
const nowUs = () => Number(process.hrtime.bigint() / 1000n);

// The overlay server writes the same keys in this order: tabId, type, then the rest by name.
const frame = (seq) =>
  JSON.stringify({ tabId: 'bench', type: 'translation', resultId: `r${seq}`, sentUs: nowUs(), seq, text: padding });

function publish(count, rate) {
  const started = process.hrtime.bigint();
  const limit = rate > 0 ? (2 * count) / rate : 10;
  let seq = 0;
  const elapsedSeconds = () => Number(process.hrtime.bigint() - started) / 1e9;
  const step = () => {
    const elapsed = elapsedSeconds();
    if (elapsed > limit) count = seq;
    // At most 100 frames a step, so that a publisher that falls behind still stops at its time limit.
    const due = Math.min(count, seq + 100, rate > 0 ? Math.floor(elapsed * rate) + 1 : Infinity);
    while (seq < due) {
      const text = frame(seq++);
      for (const client of wss.clients) client.send(text);
    }
    // Until its next frame is due a paced publisher sleeps on a timer; one that has frames due (at full speed,
    // always) only yields to the sockets' I/O between batches.
    const wait = rate > 0 ? seq / rate - elapsedSeconds() : 0;
    if (seq < count) return wait > 0 ? setTimeout(step, wait * 1000) : setImmediate(step);
    console.log(`published ${count} ${elapsedSeconds()}`);
  };
  step();
}

wss.on('listening', () => console.log('listening'));
readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const [command, count, rate] = line.trim().split(' ');
  if (command === 'count') console.log(`count ${wss.clients.size}`);
  if (command === 'publish') publish(Number(count), Number(rate));
}).on('close', () => process.exit(0));
