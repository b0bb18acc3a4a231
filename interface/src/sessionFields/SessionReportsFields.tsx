import { useTranslation } from "react-i18next";
import type { SessionDraft } from "../live/host/sessionDraft";
import { Field, Fieldset, Input, Switch } from "../kit";

export interface DraftEditorProps {
  draft: SessionDraft;
  update: (change: Partial<SessionDraft>) => void;
}

export function SessionReportsFields({ draft, update }: DraftEditorProps) {
  const { t } = useTranslation("common");
  return (
    <Fieldset legend={t("session.sectionReports")} columns={1}>
      <Switch
        label={t("session.sendStats")}
        checked={draft.sendStats}
        onCheckedChange={(sendStats) => update({ sendStats })}
      />
      <Switch
        label={t("session.sendTranscription")}
        checked={draft.sendTranscription}
        onCheckedChange={(sendTranscription) => update({ sendTranscription })}
      />
      <Switch
        label={t("session.sendSummary")}
        checked={draft.sendSummary}
        onCheckedChange={(sendSummary) => update({ sendSummary })}
      />
      <div className="ui-columns" data-columns="2">
        <Field label={t("session.statsEmail")}>
          <Input
            type="email"
            value={draft.statsEmail}
            onChange={(event) => update({ statsEmail: event.target.value })}
          />
        </Field>
        <Field label={t("session.reportsEmail")}>
          <Input
            type="email"
            value={draft.reportsEmail}
            onChange={(event) => update({ reportsEmail: event.target.value })}
          />
        </Field>
      </div>
    </Fieldset>
  );
}
