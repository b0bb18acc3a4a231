// Scripture references in final caption lines (English, Portuguese and Spanish book names), shown in bold.
// Matching needs no word boundary on either side, so "bookmark 3" holds the reference "mark 3".

const ENGLISH_BOOKS = [
  "Genesis", "Exodus", "Leviticus", "Numbers", "Deuteronomy", "Joshua", "Judges", "Ruth", "Samuel", "Kings",
  "Chronicles", "Ezra", "Nehemiah", "Esther", "Job", "Psalm", "Psalms", "Proverbs", "Ecclesiastes",
  "Song of Solomon", "Isaiah", "Jeremiah", "Lamentations", "Ezekiel", "Daniel", "Hosea", "Joel", "Amos",
  "Obadiah", "Jonah", "Micah", "Nahum", "Habakkuk", "Zephaniah", "Haggai", "Zechariah", "Malachi", "Matthew",
  "Mark", "Luke", "John", "Acts", "Romans", "Corinthians", "Galatians", "Ephesians", "Philippians", "Colossians",
  "Thessalonians", "Timothy", "Titus", "Philemon", "Hebrews", "James", "Peter", "Jude", "Revelation",
];

const PORTUGUESE_BOOKS = [
  "Gênesis", "Êxodo", "Levítico", "Números", "Deuteronômio", "Josué", "Juízes", "Rute", "Samuel", "Reis",
  "Crônicas", "Esdras", "Neemias", "Ester", "Jó", "Salmo", "Salmos", "Provérbios", "Eclesiastes", "Cantares",
  "Isaías", "Jeremias", "Lamentações", "Ezequiel", "Daniel", "Oséias", "Joel", "Amós", "Obadias", "Jonas",
  "Miquéias", "Naum", "Habacuque", "Sofonias", "Ageu", "Zacarias", "Malaquias", "Mateus", "Marcos", "Lucas",
  "João", "Atos", "Romanos", "Coríntios", "Gálatas", "Efésios", "Filipenses", "Colossenses", "Tessalonicenses",
  "Timóteo", "Tito", "Filemom", "Hebreus", "Tiago", "Pedro", "Judas", "Apocalipse",
];

const SPANISH_BOOKS = [
  "Génesis", "Éxodo", "Levítico", "Números", "Deuteronomio", "Josué", "Jueces", "Rut", "Reyes", "Crónicas",
  "Esdras", "Nehemías", "Ester", "Job", "Salmo", "Salmos", "Proverbios", "Eclesiastés", "Cantares", "Isaías",
  "Jeremías", "Lamentaciones", "Ezequiel", "Daniel", "Oseas", "Joel", "Amós", "Abdías", "Jonás", "Miqueas",
  "Nahúm", "Habacuc", "Sofonías", "Hageo", "Zacarías", "Malaquías", "Mateo", "Marcos", "Lucas", "Juan", "Hechos",
  "Romanos", "Corintios", "Gálatas", "Efesios", "Filipenses", "Colosenses", "Tesalonicenses", "Timoteo", "Tito",
  "Filemón", "Hebreos", "Santiago", "Pedro", "Judas", "Apocalipsis",
];

const ORDINALS = [
  "1", "2", "3", "I", "II", "III", "First", "Second", "Third", "Primeira", "Segunda", "Terceira", "Primer[ao]?",
  "Segund[ao]?",
];

/** Longest alternatives first, so that a shorter name never wins over the longer one it begins. */
function alternation(names: readonly string[]): string {
  return [...new Set(names)].sort((a, b) => b.length - a.length).join("|");
}

const REFERENCE = new RegExp(
  `(?:(?:${alternation(ORDINALS)})\\s+)?` +
    `(?:${alternation([...ENGLISH_BOOKS, ...PORTUGUESE_BOOKS, ...SPANISH_BOOKS])})` +
    `\\s+[0-9]+(?::[0-9]+(?:\\s*[-–]\\s*[0-9]+)?)?`,
  "giu",
);

export interface ScriptureRun {
  text: string;
  reference: boolean;
}

/** The line as plain runs and references, in order; a line without a reference is one plain run. */
export function splitScriptureRuns(line: string): ScriptureRun[] {
  const runs: ScriptureRun[] = [];
  let last = 0;
  for (const match of line.matchAll(REFERENCE)) {
    const start = match.index;
    if (start > last) runs.push({ text: line.slice(last, start), reference: false });
    runs.push({ text: match[0], reference: true });
    last = start + match[0].length;
  }
  if (last < line.length || runs.length === 0) runs.push({ text: line.slice(last), reference: false });
  return runs;
}
