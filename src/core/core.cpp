// Anchor translation unit of the aggregate velk_core library.
