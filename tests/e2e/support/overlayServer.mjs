// The native overlay test server as a child process driven by its one-line commands, and the Chromium the
// browser tests load its pages in.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import readline from 'node:readline';

export const chromiumOptions = {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: [
    '--headless', '--no-sandbox', '--disable-gpu', '--disable-background-networking',
    '--disable-component-update', '--disable-sync', '--no-first-run',
  ],
};

// Starts the server built by the `target` target at `serverPath` and reads the port it announces.
export async function startOverlayServer(serverPath, target) {
  assert.ok(existsSync(serverPath), `build the ${target} target first (${serverPath})`);
  const server = spawn(serverPath, [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const replies = readline.createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  const { port } = JSON.parse((await replies.next()).value);

  // Sends one command line to the server and waits for its answer.
  async function command(value) {
    server.stdin.write(JSON.stringify(value) + '\n');
    const { value: line } = await replies.next();
    const reply = JSON.parse(line);
    assert.equal(reply.error, undefined, reply.error);
    return reply.ok;
  }

  return { port, command, stop: () => server.kill() };
}
