// The processes of this machine as /proc shows them.
import { readFile, readdir } from "node:fs/promises";

const pids = async () => (await readdir("/proc")).filter((entry) => /^\d+$/.test(entry)).map(Number);

// "pid (comm) state ppid ...": the command may hold blanks and parentheses, the last ")" ends it. The start time
// is the 22nd field, in clock ticks since the machine booted.
async function statOf(pid) {
  const [, command, rest] = /^\d+ \((.*)\) (.*)$/s.exec(await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "")) ?? [];
  if (command === undefined) return undefined;
  const fields = rest.split(" ");
  return { pid, command, state: fields[0], parent: Number(fields[1]), started: Number(fields[19]) };
}

/** The direct children of `pid`, each with its pid, command name and start time (comparable among them). */
export async function childProcessesOf(pid) {
  return (await Promise.all((await pids()).map(statOf))).filter((stat) => stat?.parent === pid);
}

/** Whether the process has died: gone, or a zombie, which holds no socket or file any more. */
export async function hasEnded(pid) {
  const stat = await statOf(pid);
  return stat === undefined || stat.state === "Z" || stat.state === "X";
}

/** The live processes whose environment names `home` as HOME. */
export async function processesWithHome(home) {
  const found = [];
  for (const pid of await pids()) {
    const environ = await readFile(`/proc/${pid}/environ`, "utf8").catch(() => "");
    if (environ.split("\0").includes(`HOME=${home}`) && !(await hasEnded(pid))) found.push(pid);
  }
  return found;
}
