// The overlay server's last failure, as the host reads it: another program holding both of the server's ports is
// said in the host's language with what to do; any other failure is shown as the server gave it.
import { useTranslation } from "react-i18next";

/** The server's answer to every command once its first start found both ports held by other programs. */
const PORTS_TAKEN = /^OBS server could not start: ports (\d+) and (\d+) are in use by another program$/;

export interface ObsServerErrorProps {
  error?: string | null;
  className: string;
}

export function ObsServerError({ error, className }: ObsServerErrorProps) {
  const { t } = useTranslation("common");
  if (!error) return null;
  const taken = PORTS_TAKEN.exec(error);
  return (
    <p className={className} role="alert">
      {taken ? t("obs.portsTaken", { port: taken[1], fallbackPort: taken[2] }) : error}
    </p>
  );
}
