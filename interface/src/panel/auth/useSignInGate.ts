// Whether the control panel may open its frame: the sign-in checked, the profile and the venues loaded and the
// host let through the gate, the loads made again by themselves while they fail (the network or the service down,
// as when the page was loaded anew during a fault); the sign-out that clears what the signed-in host had, and the
// sign-in again after the sign-in ended, which lets the hosted sessions go when another account signs in.
import { useEffect, useRef, useState } from "react";
import { backoffWaitMs, PANEL_LOAD } from "../../kernel/backoff";
import { clearTimeoutFn, setTimeoutFn } from "../../kernel/timers";
import type { ControlPanelServices } from "../controlPanelServices";
import { accountOf, leaveAccountBefore } from "./anotherAccount";
import { hostGateReason } from "./hostGate";

/** The profile store's own text for a load that brought no profile. */
const PROFILE_MISSING = "Failed to fetch profile";

/**
 * `onAnotherAccount` hears the names of the sessions this computer let go because another account signed in
 * after the sign-in ended while hosting them.
 */
export function useSignInGate(services: ControlPanelServices, onAnotherAccount: (sessionNames: string[]) => void) {
  const { auth, profile, host, regions, selection, lifecycles, signs } = services;
  const [venueLoadError, setVenueLoadError] = useState("");
  const [profileMissing, setProfileMissing] = useState(false);
  // Raised to make the loads again after they failed; the retries counted since the loads last went through.
  const [loadRound, setLoadRound] = useState(0);
  const loadRetries = useRef(0);
  // The account that hosted when its sign-in ended, while the sign-in again is awaited.
  const [hostedBy, setHostedBy] = useState<{ account: string | null } | null>(null);
  const signedIn = auth.isAuthenticated;
  const anotherAccount = signedIn && hostedBy !== null && accountOf(auth.user) !== hostedBy.account;

  // Before the loads below, so that they load the new account's profile and sessions.
  useEffect(() => {
    if (!signedIn || !hostedBy) return;
    setHostedBy(null);
    if (anotherAccount) onAnotherAccount(leaveAccountBefore(services));
  }, [signedIn, hostedBy, anotherAccount, onAnotherAccount, services]);

  useEffect(() => {
    if (!signedIn) return;
    let current = true;
    setVenueLoadError("");
    setProfileMissing(false);
    // A load that answers no profile and no error would otherwise leave "Checking session…" up for good.
    void profile.fetchProfile().then(() => {
      if (current) setProfileMissing(!profile.profile && !profile.error);
    });
    void host.fetchMyVenues().then(() => {
      if (current) setVenueLoadError(host.venues.length === 0 ? host.error : "");
    });
    return () => {
      current = false;
    };
  }, [signedIn, profile, host, loadRound]);

  const signOut = async () => {
    await auth.signOut();
    profile.reset();
    host.reset();
    selection.reset();
    setVenueLoadError("");
    setProfileMissing(false);
  };

  // While this computer hosts a session, a sign-in that ended asks only for the sign-in again: the session,
  // its selection and what the panel knows of the host stay for the same account signing in again.
  const hosting = lifecycles.owning().length > 0;
  const signInAgain = async () => {
    if (!hosting) return signOut();
    setHostedBy({ account: accountOf(auth.user) });
    auth.reset();
  };

  const profileLoading =
    profile.isLoading || host.bootstrapLoading || (!profile.profile && !profile.error && !profileMissing);
  const checking = !auth.hasChecked || (signedIn && profileLoading);
  const gate = hostGateReason(profile.profile, host.venues.length, regions.environment);
  // A failed venue load matters only where the venues decide: a host who would otherwise have none.
  const loadError =
    profile.error || (profileMissing ? PROFILE_MISSING : "") || (gate === "no-venues" ? venueLoadError : "");
  const ready =
    auth.hasChecked &&
    signedIn &&
    !anotherAccount &&
    !auth.sessionExpired &&
    !loadError &&
    gate === "ok" &&
    !profileLoading;

  const loadFailed = signedIn && !profileLoading && !!loadError;
  useEffect(() => {
    if (ready) loadRetries.current = 0;
    if (!loadFailed) return;
    const again = () => setLoadRound((round) => round + 1);
    const timer = setTimeoutFn(again, backoffWaitMs(PANEL_LOAD, loadRetries.current++));
    const stopListening = signs?.onBack(again);
    return () => {
      clearTimeoutFn(timer);
      stopListening?.();
    };
  }, [ready, loadFailed, signs, loadRound]);
  return { signedIn, checking, gate, loadError, ready, signOut, hosting, signInAgain };
}
