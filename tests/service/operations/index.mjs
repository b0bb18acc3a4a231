// Every area of the service the stand-in serves; each module holds the resolvers of its operations, and may
// add control routes (`controlRoutes(service)`), handle the audio namespace (`audio(service, namespace)`) and
// forget its state on a reset (`reset(service)`).
import audioStream from "./audioStream.mjs";
import computerClaim from "./computerClaim.mjs";
import computerConfirm from "./computerConfirm.mjs";
import edits from "./edits.mjs";
import hosting from "./hosting.mjs";
import hostMonitor from "./hostMonitor.mjs";
import liveControl from "./liveControl.mjs";
import profile from "./profile.mjs";
import sessions from "./sessions.mjs";
import venues from "./venues.mjs";
import viewers from "./viewers.mjs";
import workers from "./workers.mjs";

export default [profile, venues, sessions, hosting, viewers, edits, liveControl, computerConfirm, computerClaim, workers, audioStream, hostMonitor];
