// The interface's floors, lowest first. A module may import its own folder and the floors below it, never a
// floor above nor a folder beside it on its own floor. A subsystem's floor holds sub-folders on floors of their
// own, lowest first, under the same rule within the subsystem; every sub-folder may import the floors below its
// subsystem.
const subsystem = (folder, floors) => ({
  folder,
  floors: floors.map((floor) => floor.map((sub) => `${folder}/${sub}`)),
});

const FLOORS = [
  // The page's kernel: the shell's command bridge, the log, timers, storage, addresses, theme and translations.
  ["src/kernel"],
  // The shared UI kit, and the clock format with the name templates that use it.
  ["src/kit", "src/clock"],
  // The cloud service: sign-in, the GraphQL client and facades, subscriptions, regions.
  ["src/service"],
  // The live session.
  [
    subsystem("src/live", [
      // The service's records of a running session, the gateways' failures and the live stores' log.
      ["records"],
      // The microphone capture and the audio stream; the heartbeats of this computer's connections.
      ["audio", "heartbeat"],
      // What the service reports about the session on screen, and the session's binding.
      ["session"],
      // What the host works with: the host store, the session drafts, a running session's edits, keep screen on.
      ["host"],
      // Going live, hosting and stopping a session, and taking a hosting up again after a reload.
      ["lifecycle"],
    ]),
  ],
  // The caption windows and the overlay server's feed.
  [
    subsystem("src/overlay", [
      // The overlay records, configurations and settings, the caption languages, the log, the output's seam.
      ["model"],
      // The caption engine and a caption window's content; the OBS server store; the viewer demand; the layouts.
      ["engine", "obsServer", "viewerDemand", "layouts"],
      // The caption windows store, the native window operations and the captions sent to the windows.
      ["windows"],
      // The orchestration of the caption outputs and its start-up wiring.
      ["orchestration"],
    ]),
  ],
  // The fields both session forms (the new session's, the schedule's) show.
  ["src/sessionFields"],
  // The control panel, the schedules and the browser-source page, side by side.
  ["src/panel", "src/schedules", "source/overlay"],
  // The composition root: the entry of the application, its start-up, the panel's services, the test hooks.
  ["src/app"],
  // The page's router between the application and the browser-source page.
  ["src/index.ts"],
];

const pattern = (folder) => (folder.endsWith(".ts") ? `^${folder.replace(".", "\\.")}$` : `^${folder}/`);

const folderOf = (entry) => (typeof entry === "string" ? entry : entry.folder);

// A stand-in test drives the service's stores the way the application does, the live host store among them.
const CROSS_FLOOR_TESTS = ["^src/service/serviceAccess\\.standin\\.test\\.ts$"];

const floorRule = (folder, forbidden) => ({
  name: `floor:${folder}`,
  comment: `${folder} imports only its own folder and the floors below it`,
  severity: "error",
  from: { path: pattern(folder), pathNot: CROSS_FLOOR_TESTS },
  to: { path: forbidden.map(pattern) },
});

/**
 * The rules of the folders of `floors`, each also kept from `outside` (what lies above or beside the subsystem the
 * floors divide). A subsystem's own rule holds for every module under it, one outside its sub-folders included.
 */
const levelRules = (floors, outside) =>
  floors.flatMap((floor, level) =>
    floor.flatMap((entry) => {
      const folder = folderOf(entry);
      const forbidden = [
        ...outside,
        ...floors
          .slice(level)
          .flat()
          .map(folderOf)
          .filter((other) => other !== folder),
      ];
      const own = forbidden.length === 0 ? [] : [floorRule(folder, forbidden)];
      return typeof entry === "string" ? own : [...own, ...levelRules(entry.floors, forbidden)];
    }),
  );

const floorRules = levelRules(FLOORS, []);

/** @type {import('dependency-cruiser').IConfiguration} */
module.exports = {
  forbidden: [
    ...floorRules,
    {
      name: "test-support-in-tests-only",
      comment: "the stand-ins under testing/ are for tests; production modules never import them",
      severity: "error",
      from: { path: "^(src|source)/", pathNot: "\\.test\\.tsx?$" },
      to: { path: "^testing/" },
    },
    {
      name: "no-circular",
      comment: "modules that import each other, directly or round about",
      severity: "error",
      from: {},
      to: { circular: true },
    },
  ],
  options: {
    doNotFollow: { path: "node_modules" },
    tsPreCompilationDeps: true,
    tsConfig: { fileName: "tsconfig.json" },
    enhancedResolveOptions: { extensions: [".ts", ".tsx", ".js", ".json"] },
  },
};
