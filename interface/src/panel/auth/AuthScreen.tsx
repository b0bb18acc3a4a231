import { observer } from "mobx-react-lite";
import { useEffect, useRef, useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import type { AuthStore } from "../../service/authStore";
import type { RegionStore } from "../../service/regionStore";
import {
  AuthDragStrip,
  brandMark,
  Button,
  Field,
  Input,
  LanguageSwitcher,
  Panel,
  PasswordInput,
  Select,
  Toolbar,
  useSubmitOnEnter,
  type WindowApiLoader,
} from "../../kit";

export type AuthActions = Pick<
  AuthStore,
  "nextChallenge" | "isLoading" | "error" | "initiateAuth" | "verifyOtp" | "signInWithPassword" | "resendOtp"
>;
export type RegionChoice = Pick<RegionStore, "environment" | "currentRegionCode" | "availableRegions" | "changeRegion">;

export interface AuthScreenProps {
  auth: AuthActions;
  regions: RegionChoice;
  appName?: string;
  windowApi?: WindowApiLoader;
}

export const AuthScreen = observer(function AuthScreen({
  auth,
  regions,
  appName = "Brevant",
  windowApi,
}: AuthScreenProps) {
  const { t } = useTranslation("common");
  const onEnter = useSubmitOnEnter();
  const [email, setEmail] = useState("");
  const [code, setCode] = useState("");
  const [password, setPassword] = useState("");
  const codeBox = useRef<HTMLInputElement>(null);
  const passwordBox = useRef<HTMLInputElement>(null);
  const challenge = auth.nextChallenge;

  useEffect(() => {
    if (challenge === "otp") codeBox.current?.focus();
    if (challenge === "password") passwordBox.current?.focus();
  }, [challenge]);

  const submitted = (run: () => Promise<void>) => (event: FormEvent) => {
    event.preventDefault();
    void run();
  };
  const branded = /\bbrevant\b/i.test(appName);
  const signInLabel = auth.isLoading ? t("auth.processing") : t("auth.signIn");

  return (
    <section className="auth-screen" aria-labelledby="auth-brand-heading">
      <AuthDragStrip environment={regions.environment} windowApi={windowApi} />
      <div className="auth-screen-stack">
        <Panel>
          <div className="auth-brand">
            {branded ? (
              <span className="auth-brand-badge">
                <img className="auth-brand-mark" src={brandMark} alt="" width={64} height={64} />
              </span>
            ) : null}
            <h1 className={branded ? "auth-brand-wordmark" : "auth-brand-name"} id="auth-brand-heading">
              {branded ? "Brevant" : appName}
            </h1>
            <p className="auth-brand-subtitle">{t("auth.subtitle")}</p>
          </div>
          <form className="auth-screen-form" onKeyDown={onEnter} onSubmit={submitted(() => auth.initiateAuth(email))}>
            <LanguageSwitcher />
            <Field label={t("region.label")}>
              <Select
                value={regions.currentRegionCode}
                onChange={(event) => void regions.changeRegion(event.target.value)}
              >
                {regions.availableRegions.map(({ code: regionCode, config }) => (
                  <option key={regionCode} value={regionCode}>
                    {config.displayName || config.name}
                  </option>
                ))}
              </Select>
            </Field>
            <Field label={t("auth.emailLabel")}>
              <Input
                type="email"
                autoComplete="email"
                value={email}
                disabled={auth.isLoading || challenge !== null}
                onChange={(event) => setEmail(event.target.value)}
              />
            </Field>
            {challenge === null ? (
              <Button type="submit" variant="primary" fullWidth loading={auth.isLoading}>
                {signInLabel}
              </Button>
            ) : null}
          </form>
          {challenge === "otp" ? (
            <form className="auth-screen-form" onKeyDown={onEnter} onSubmit={submitted(() => auth.verifyOtp(code))}>
              <Field label={t("auth.otpLabel")}>
                <Input
                  ref={codeBox}
                  autoComplete="one-time-code"
                  value={code}
                  onChange={(event) => setCode(event.target.value)}
                />
              </Field>
              <Toolbar label={t("auth.actions")}>
                <Button type="submit" variant="primary" disabled={auth.isLoading}>
                  {t("auth.verifyOtp")}
                </Button>
                <Button onClick={() => void auth.resendOtp()}>{t("auth.resendCode")}</Button>
              </Toolbar>
            </form>
          ) : null}
          {challenge === "password" ? (
            <form
              className="auth-screen-form"
              onKeyDown={onEnter}
              onSubmit={submitted(() => auth.signInWithPassword(email, password))}
            >
              <Field label={t("auth.passwordLabel")}>
                <PasswordInput
                  ref={passwordBox}
                  autoComplete="current-password"
                  revealLabel={t("auth.showPassword")}
                  hideLabel={t("auth.hidePassword")}
                  value={password}
                  onChange={(event) => setPassword(event.target.value)}
                />
              </Field>
              <Button type="submit" variant="primary" fullWidth loading={auth.isLoading}>
                {signInLabel}
              </Button>
            </form>
          ) : null}
          {auth.error ? (
            <p className="auth-screen-error" role="alert">
              {/* The service's own words: drawn in their own direction, where the page's puts the line. */}
              <bdi>{auth.error}</bdi>
            </p>
          ) : null}
        </Panel>
      </div>
    </section>
  );
});
