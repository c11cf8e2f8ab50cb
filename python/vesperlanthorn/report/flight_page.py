def build(page, tables, seed=None): raise NotImplementedError
