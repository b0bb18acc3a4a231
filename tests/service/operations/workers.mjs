// The backend workers of the service as a test scripts them: their counts, and whether a scale-up request
// starts one, at once or after a delay. By default one worker runs, so that a go-live finds it at once.
import { BadControlRequest } from "../src/state.mjs";

const states = new WeakMap();

function initialWorkers() {
  return { runningCount: 1, desiredCount: 1, pendingCount: 0, startsAfterMs: null, scaleUpRequests: [], timer: null };
}

function workersOf(service) {
  let workers = states.get(service.state);
  if (!workers) {
    workers = initialWorkers();
    states.set(service.state, workers);
  }
  return workers;
}

function status(region, workers, lastAction = null) {
  return {
    regionCode: region.code,
    clusterName: "stand-in",
    serviceName: "transcription-workers",
    desiredCount: workers.desiredCount,
    runningCount: workers.runningCount,
    pendingCount: workers.pendingCount,
    lastAction,
    lastActionAt: lastAction ? Date.now() : null,
    lastActionReason: lastAction ? workers.scaleUpRequests.at(-1).reason : null,
    alwaysOnActive: false,
    alwaysOnScheduleId: null,
    alwaysOnDesiredCount: 0,
  };
}

const count = (body, name, fallback) => {
  const value = body[name] ?? fallback;
  if (!Number.isInteger(value) || value < 0) throw new BadControlRequest(`"${name}" must be a whole number, got ${JSON.stringify(value)}`);
  return value;
};

function describe(workers) {
  const { runningCount, desiredCount, pendingCount, startsAfterMs, scaleUpRequests } = workers;
  return { runningCount, desiredCount, pendingCount, startsAfterMs, scaleUpRequests };
}

export default {
  Query: {
    getEcsServiceStatus(_args, context) {
      return status(context.region, workersOf(context));
    },
  },
  Mutation: {
    requestEcsScaleUp({ input }, context) {
      const workers = workersOf(context);
      workers.scaleUpRequests.push({ reason: input.reason, at: Date.now() });
      if (workers.startsAfterMs !== null && workers.runningCount === 0) {
        workers.desiredCount = Math.max(workers.desiredCount, 1);
        workers.pendingCount = 1;
        clearTimeout(workers.timer);
        workers.timer = setTimeout(() => Object.assign(workers, { runningCount: 1, pendingCount: 0 }), workers.startsAfterMs);
        workers.timer.unref();
      }
      return status(context.region, workers, "SCALE_UP");
    },
  },
  controlRoutes(service) {
    return [
      { method: "GET", path: "/workers", run: () => describe(workersOf(service)) },
      {
        method: "PUT",
        path: "/workers",
        run: (body) => {
          const workers = workersOf(service);
          const startsAfterMs = body.startsAfterMs ?? null;
          if (startsAfterMs !== null && (!Number.isFinite(startsAfterMs) || startsAfterMs < 0)) {
            throw new BadControlRequest(`"startsAfterMs" must be a number of milliseconds or null, got ${JSON.stringify(startsAfterMs)}`);
          }
          clearTimeout(workers.timer);
          Object.assign(workers, {
            runningCount: count(body, "runningCount", workers.runningCount),
            desiredCount: count(body, "desiredCount", workers.desiredCount),
            pendingCount: count(body, "pendingCount", workers.pendingCount),
            startsAfterMs,
          });
          return describe(workers);
        },
      },
    ];
  },
  reset(service) {
    clearTimeout(states.get(service.state)?.timer);
    states.delete(service.state);
  },
};
