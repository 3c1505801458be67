"""The README's list of supported printer models is the model table's."""

import os
import re
import unittest

import fixtures
from fixtures import delivery


def readme_section(text, heading):
    start = text.index("\n%s\n" % heading)
    level = heading.split(" ")[0]
    rest = text[start + len(heading) + 2:]
    end = re.search(r"^#{1,%d} " % len(level), rest, re.MULTILINE)
    return rest[:end.start()] if end else rest


class Readme(unittest.TestCase):
    def test_the_supported_models_are_the_model_tables_in_order(self):
        with open(os.path.join(fixtures.SOURCE, "README.md"), encoding="utf-8") as f:
            text = f.read()
        models = readme_section(readme_section(text, "## Building a release"), "### Supported printer models")
        listed = re.findall(r"^\| \d+ \| `([^`]+)` \|", models, re.MULTILINE)
        self.assertEqual(listed, delivery.model_table(fixtures.SOURCE))
        self.assertEqual(len(listed), 14)


if __name__ == "__main__":
    unittest.main()
