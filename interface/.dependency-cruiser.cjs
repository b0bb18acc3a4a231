// The interface's floors, lowest first. A module may import its own folder and the floors below it, never a
// floor above nor a folder beside it on its own floor.
const FLOORS = [
  // The page's kernel: the shell's command bridge, the log, timers, storage, addresses, theme and translations.
  ["src/kernel"],
  // The cloud service: sign-in, the GraphQL client and facades, subscriptions, regions.
  ["src/service"],
  // The live session: hosting, the heartbeat, the audio road, session edits.
  ["src/live"],
  // The caption windows and the overlay server's feed.
  ["src/overlay"],
  // The shared UI kit, and the clock format with the name templates that use it.
  ["src/kit", "src/clock"],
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

// A stand-in test drives the service's stores the way the application does, the live host store among them.
const CROSS_FLOOR_TESTS = ["^src/service/serviceAccess\\.standin\\.test\\.ts$"];

const floorRules = FLOORS.flatMap((floor, level) =>
  floor.flatMap((folder) => {
    const above = FLOORS.slice(level)
      .flat()
      .filter((other) => other !== folder);
    if (above.length === 0) return [];
    return [
      {
        name: `floor:${folder}`,
        comment: `${folder} imports only its own folder and the floors below it`,
        severity: "error",
        from: { path: pattern(folder), pathNot: CROSS_FLOOR_TESTS },
        to: { path: above.map(pattern) },
      },
    ];
  }),
);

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
