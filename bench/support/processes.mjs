// The processes a benchmark watches, as /proc shows them: a process and its descendants, and what each holds
// (resident and proportional memory, open descriptors, threads).
import { readFile, readdir } from "node:fs/promises";

async function parentOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => "");
  // "pid (comm) state ppid ...": the command may hold blanks and parentheses, the last ")" ends it.
  const match = /^\d+ \((.*)\) (\S) (\d+)/s.exec(stat);
  return match && match[2] !== "Z" ? { pid, command: match[1], parent: Number(match[3]) } : undefined;
}

/** Every live process: pid, command name and parent. */
export async function allProcesses() {
  const pids = (await readdir("/proc")).filter((entry) => /^\d+$/.test(entry)).map(Number);
  return (await Promise.all(pids.map(parentOf))).filter(Boolean);
}

/** The live process `root` and its descendants, each with its command name. */
export async function processTree(root, processes) {
  const all = processes ?? (await allProcesses());
  const found = all.filter((process) => process.pid === root);
  for (let index = 0; index < found.length; index += 1) {
    found.push(...all.filter((process) => process.parent === found[index].pid));
  }
  return found;
}

/**
 * Resident, proportional and private set size in KiB (private: the pages no other process maps, clean or
 * dirty), and the anonymous part of the resident set (the heaps, never a file's pages); zero for a process
 * that ended meanwhile. A shared library's pages count as private while no other process on the machine maps
 * them, so private memory moves as other programs start and end; the anonymous part does not.
 */
export async function memoryOf(pid) {
  const rollup = await readFile(`/proc/${pid}/smaps_rollup`, "utf8").catch(() => "");
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+) kB`, "m").exec(rollup)?.[1] ?? 0);
  return {
    rssKiB: field("Rss"),
    pssKiB: field("Pss"),
    privateKiB: field("Private_Clean") + field("Private_Dirty"),
    anonymousKiB: field("Anonymous"),
  };
}

/** Memory, open descriptors and threads of one process; undefined once it has ended. */
export async function usageOf(pid) {
  const status = await readFile(`/proc/${pid}/status`, "utf8").catch(() => undefined);
  if (status === undefined) return undefined;
  const fds = (await readdir(`/proc/${pid}/fd`).catch(() => [])).length;
  const threads = Number(/^Threads:\s+(\d+)/m.exec(status)?.[1] ?? 0);
  return { ...(await memoryOf(pid)), fds, threads };
}

/** The summed memory of a process tree, sampled every `intervalMs` until `stop()`; answers the peaks seen. */
export function sampleTreeMemory(root, intervalMs = 50) {
  const peak = { rssKiB: 0, pssKiB: 0, processes: 0 };
  let running = true;
  const done = (async () => {
    while (running) {
      const tree = await processTree(root);
      const memories = await Promise.all(tree.map((process) => memoryOf(process.pid)));
      const sum = (key) => memories.reduce((total, memory) => total + memory[key], 0);
      peak.rssKiB = Math.max(peak.rssKiB, sum("rssKiB"));
      peak.pssKiB = Math.max(peak.pssKiB, sum("pssKiB"));
      peak.processes = Math.max(peak.processes, tree.length);
      await new Promise((resolve) => setTimeout(resolve, intervalMs));
    }
  })();
  return {
    async stop() {
      running = false;
      await done;
      return peak;
    },
  };
}

/** The processor time a process has used so far, user and system, in seconds; undefined once it has ended. */
export async function cpuSecondsOf(pid) {
  const stat = await readFile(`/proc/${pid}/stat`, "utf8").catch(() => undefined);
  // After "pid (comm) ": state is field 3, utime and stime fields 14 and 15, in clock ticks of 1/100 s on Linux.
  const fields = stat?.slice(stat.lastIndexOf(")") + 2).split(" ");
  return fields ? (Number(fields[11]) + Number(fields[12])) / 100 : undefined;
}

/**
 * The processor time each group of a process's threads has used so far, in seconds, by thread name with a
 * trailing number dropped ("llvmpipe-3" counts as "llvmpipe"); empty once the process has ended.
 */
export async function threadCpuSecondsOf(pid) {
  const groups = new Map();
  for (const thread of await readdir(`/proc/${pid}/task`).catch(() => [])) {
    const stat = await readFile(`/proc/${pid}/task/${thread}/stat`, "utf8").catch(() => undefined);
    if (!stat) continue;
    const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")).replace(/-\d+$/, "");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    groups.set(name, (groups.get(name) ?? 0) + (Number(fields[11]) + Number(fields[12])) / 100);
  }
  return groups;
}

/** A process's role as a benchmark's tables name it: its command, and Chromium's process type. */
export async function roleOf({ pid, command }) {
  // Chromium rewrites its command line as one text, blanks between the arguments.
  const type = /--type=([\w-]+)/.exec(await readFile(`/proc/${pid}/cmdline`, "utf8").catch(() => ""))?.[1];
  if (pid === process.pid) return "node (stand-in, publisher)";
  return type ? `${command} ${type}` : command;
}

/**
 * Every process a benchmark of the live application started, each with its role: this process's own tree (the
 * driver, which started the application, and Chromium), and whatever left that tree but still has the
 * application's home.
 */
export async function benchProcesses(pidsWithHome) {
  const all = await allProcesses();
  const pids = new Set([...(await processTree(process.pid, all)).map((entry) => entry.pid), ...pidsWithHome]);
  const found = all.filter((entry) => pids.has(entry.pid));
  return Promise.all(found.map(async (entry) => ({ ...entry, role: await roleOf(entry) })));
}
