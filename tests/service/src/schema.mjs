// The executable schema: the service's documents' schema (schema.graphql) with the resolvers of every area
// under operations/. A query or mutation no area serves answers an error naming its operation.
import { readFileSync } from "node:fs";

import { buildSchema } from "graphql";

export const SCHEMA_FILE = new URL("../schema.graphql", import.meta.url);

// A failure the service reports for one field: `errorType` as the service names its failures.
export class ServiceError extends Error {
  constructor(errorType, message) {
    super(message);
    this.errorType = errorType;
  }
}

export const operationName = (rootField) => rootField[0].toUpperCase() + rootField.slice(1);

// `areas`: modules of resolvers, each {Query?: {field(args, context, info)}, Mutation?: {...}}.
export function makeSchema(areas) {
  const schema = buildSchema(readFileSync(SCHEMA_FILE, "utf8"));
  for (const type of [schema.getQueryType(), schema.getMutationType()]) {
    const served = new Map();
    for (const area of areas) {
      for (const [field, resolver] of Object.entries(area[type.name] ?? {})) {
        if (served.has(field)) throw new Error(`${type.name}.${field} is served twice`);
        served.set(field, resolver);
      }
    }
    const fields = type.getFields();
    for (const field of served.keys()) {
      if (!fields[field]) throw new Error(`${type.name}.${field} is served but not in the schema`);
    }
    for (const field of Object.values(fields)) {
      const resolver = served.get(field.name);
      field.resolve = resolver
        ? (_root, args, context, info) => resolver(args, context, info)
        : () => {
            throw new ServiceError("UnsupportedOperation", `${operationName(field.name)} is not served by the stand-in yet`);
          };
    }
  }
  return schema;
}

// An error of an answer, in the service's form.
export function formatError(error) {
  return {
    path: error.path ?? null,
    data: null,
    errorType: error.originalError?.errorType ?? (error.originalError ? "Unhandled" : "ValidationError"),
    errorInfo: null,
    locations: error.locations?.map(({ line, column }) => ({ line, column, sourceName: null })) ?? [],
    message: error.message,
  };
}
