// A text field whose name tags ({date}, $venue, …) show highlighted: the field's own text is transparent and
// a layer behind it draws the same text in pieces.
import { useRef, type ChangeEvent, type UIEvent } from "react";
import { Input, type InputProps } from "../kit/Input";
import { classNames } from "../kit";
import "./schedules.css";

const TOKEN = /\{[A-Za-z]+\}|\$[A-Za-z]+/g;

export interface TemplatePiece {
  text: string;
  isToken: boolean;
}

/** The text cut into runs of plain text and tokens: each brace-enclosed word or dollar-sign word, known or not. */
export function splitTemplateTokens(text: string): TemplatePiece[] {
  const pieces: TemplatePiece[] = [];
  let rest = 0;
  for (const match of text.matchAll(TOKEN)) {
    if (match.index > rest) pieces.push({ text: text.slice(rest, match.index), isToken: false });
    pieces.push({ text: match[0], isToken: true });
    rest = match.index + match[0].length;
  }
  if (rest < text.length || pieces.length === 0) pieces.push({ text: text.slice(rest), isToken: false });
  return pieces;
}

export interface TemplateTextInputProps extends Omit<InputProps, "value" | "onChange"> {
  value: string;
  onChange: (value: string) => void;
}

export function TemplateTextInput({ value, onChange, className, onScroll, ...rest }: TemplateTextInputProps) {
  const behind = useRef<HTMLDivElement>(null);
  const follow = (field: HTMLInputElement) => {
    if (behind.current) behind.current.scrollLeft = field.scrollLeft;
  };
  return (
    <div className="template-text-input">
      <div ref={behind} className="ui-input template-text-input-overlay" aria-hidden="true">
        {splitTemplateTokens(value).map((piece, index) =>
          piece.isToken ? (
            <span key={index} className="template-text-input-token">
              {piece.text}
            </span>
          ) : (
            <span key={index}>{piece.text}</span>
          ),
        )}
      </div>
      <Input
        {...rest}
        className={classNames("template-text-input-field", className)}
        value={value}
        onChange={(event: ChangeEvent<HTMLInputElement>) => {
          onChange(event.target.value);
          follow(event.target);
        }}
        onScroll={(event: UIEvent<HTMLInputElement>) => {
          follow(event.currentTarget);
          onScroll?.(event);
        }}
      />
    </div>
  );
}
