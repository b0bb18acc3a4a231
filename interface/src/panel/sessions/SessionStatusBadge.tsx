import { useTranslation } from "react-i18next";
import { Badge } from "../../kit";
import { SESSION_STATUSES, statusLabelKey } from "./sessionFilters";

export function SessionStatusBadge({ status }: { status: string | null | undefined }) {
  const { t } = useTranslation("common");
  const known = SESSION_STATUSES.find((entry) => entry.status === status);
  if (!known) return <Badge tone="neutral">{status}</Badge>;
  return <Badge tone={known.tone}>{t(statusLabelKey(known.status))}</Badge>;
}
