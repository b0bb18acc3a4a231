// Every area of the service the stand-in serves; each module holds the resolvers of its operations.
import profile from "./profile.mjs";

export default [profile];
