/** One option per language of a select, the code as value and the name as text. */
export function LanguageOptions({ languages }: { languages: ReadonlyArray<{ code: string; name?: string | null }> }) {
  return (
    <>
      {languages.map((language) => (
        <option key={language.code} value={language.code}>
          {language.name}
        </option>
      ))}
    </>
  );
}
