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

// The shell's obs_* commands as the server's command lines.
const OBS_COMMAND_LINES = {
  obs_get_server_info: () => ({ cmd: 'info' }),
  obs_set_lan_mode: ({ enabled }) => ({ cmd: 'lan', enabled }),
  obs_register_topic: ({ topic }) => ({ cmd: 'register', topic }),
  obs_unregister_topic: ({ tabId, overlayId }) => ({ cmd: 'unregister', tabId, overlayId }),
  obs_publish_frame: ({ frame }) => ({ cmd: 'publish', frame }),
};

// Starts the server built by the `target` target at `serverPath` (on `port`, or on a free one) and reads the
// port it announces.
export async function startOverlayServer(serverPath, target, { port: wanted } = {}) {
  assert.ok(existsSync(serverPath), `build the ${target} target first (${serverPath})`);
  const server = spawn(serverPath, wanted ? [String(wanted)] : [], { stdio: ['pipe', 'pipe', 'inherit'] });
  const replies = readline.createInterface({ input: server.stdout })[Symbol.asyncIterator]();
  const { port } = JSON.parse((await replies.next()).value);

  // Sends one command line to the server and answers its reply ({ok} or {error}).
  async function request(value) {
    server.stdin.write(JSON.stringify(value) + '\n');
    const { value: line } = await replies.next();
    return JSON.parse(line);
  }

  // Sends one command line and answers its result, failing on an error.
  async function command(value) {
    const reply = await request(value);
    assert.equal(reply.error, undefined, reply.error);
    return reply.ok;
  }

  // Runs one of the shell's obs_* commands as the shell would: its result, or its error text thrown.
  async function obsCommand(name, args) {
    const line = OBS_COMMAND_LINES[name];
    if (!line) throw new Error(`Command ${name} not allowed by ACL`);
    const reply = await request(line(args ?? {}));
    if (reply.error !== undefined) throw new Error(reply.error);
    return reply.ok;
  }

  // Ends the server and answers once it has exited (and its port is free again).
  const stop = () => {
    if (server.exitCode !== null || server.signalCode !== null) return Promise.resolve();
    const exited = new Promise((resolve) => server.once('exit', resolve));
    server.kill();
    return exited;
  };

  return { port, command, obsCommand, stop };
}
