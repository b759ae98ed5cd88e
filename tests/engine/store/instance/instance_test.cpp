/*
 * Checks the fixed size of EditInstance and a template mark that ends before it starts.
 */
#include <gtest/gtest.h>
#include "engine/store/instance.h"


TEST(EditInstance, TemplateHasNoMark) {
  EXPECT_EQ(sizeof(EditInstance), 20492u);
  EXPECT_EQ(g_editInstanceTemplate.mark.firstLine, -1);
  EXPECT_EQ(g_editInstanceTemplate.mark.lastLine, -2);
}
