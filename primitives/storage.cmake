# Sources of the storage primitives.
