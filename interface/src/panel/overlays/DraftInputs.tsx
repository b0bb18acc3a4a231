// Inputs that show what the host types while they have the focus, whatever the store makes of it meanwhile.
import { useState, type KeyboardEvent } from "react";
import { Input, type InputProps } from "../../kit";

type DraftInputProps = Omit<InputProps, "value" | "onChange" | "onFocus" | "onBlur" | "onKeyDown">;

export interface NumberDraftInputProps extends DraftInputProps {
  value: number;
  /** The typed text as a number (empty counts as 0), on blur or Enter. */
  onCommit: (value: number) => void;
}

/** A numeric field applied on blur or Enter, so a number is not clamped while it is still being typed. */
export function NumberDraftInput({ value, onCommit, ...rest }: NumberDraftInputProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const commit = () => {
    if (draft === null) return;
    setDraft(null);
    onCommit(draft.trim() === "" ? 0 : Number(draft));
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== "Enter") return;
    event.preventDefault();
    commit();
  };
  return (
    <Input
      type="number"
      inputMode="numeric"
      {...rest}
      value={draft ?? String(value)}
      onFocus={() => setDraft(String(value))}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={commit}
      onKeyDown={onKeyDown}
    />
  );
}

export interface TextDraftInputProps extends DraftInputProps {
  value: string;
  /** Every change, as typed. */
  onTextChange: (value: string) => void;
}

/** A text field that sends every change but keeps showing the typed text (blanks included) while focused. */
export function TextDraftInput({ value, onTextChange, ...rest }: TextDraftInputProps) {
  const [draft, setDraft] = useState<string | null>(null);
  return (
    <Input
      {...rest}
      value={draft ?? value}
      onFocus={() => setDraft(value)}
      onChange={(event) => {
        setDraft(event.target.value);
        onTextChange(event.target.value);
      }}
      onBlur={() => setDraft(null)}
    />
  );
}
