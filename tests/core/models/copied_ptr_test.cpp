/*
 * Checks that a copy owns a separate value, so writing to it leaves the source as it was, and that
 * copying an empty holder gives an empty one. The same is asked of ConvRare and PreviewArgs.
 */
#include "core/models/copied_ptr.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "core/models/conv_rare.h"
#include "core/models/preview_args.h"

namespace pellumo {
namespace {

TEST(CopiedPtr, ACopyHoldsItsOwnValueAndANullOneStaysNull) {
    CopiedPtr<std::string> held(std::string("a"));
    CopiedPtr<std::string> copy = held;
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), held.get());
    *copy = "b";
    EXPECT_EQ(*held, "a");

    const CopiedPtr<std::string> none;
    copy = none;
    EXPECT_FALSE(copy);
    EXPECT_EQ(CopiedPtr<std::string>(none).get(), nullptr);

    // Self-assignment must not release the value before it has been copied, or "a" would be lost.
    const CopiedPtr<std::string>& self = held;
    held = self;
    EXPECT_EQ(*held, "a");
    CopiedPtr<std::string> moved = std::move(held);
    EXPECT_EQ(*moved, "a");
}

TEST(CopiedPtr, RareFieldsAndPreviewArgumentsCopyWhole) {
    ConvRare rare;
    ConvRare::Fields fields;
    fields.removedReason = "removed";
    rare.set(fields);
    ConvRare rareCopy = rare;
    EXPECT_EQ(rareCopy, rare);
    fields.removedReason = "dissolved";
    rareCopy.set(fields);
    EXPECT_EQ(rare.get().removedReason, "removed");
    // Assigning a fresh object has to reset the fields to their defaults, not keep the earlier
    // ones.
    rareCopy = ConvRare();
    EXPECT_EQ(rareCopy.get(), ConvRare::Fields());

    PreviewArgs args;
    args["name"] = "Ann";
    PreviewArgs argsCopy = args;
    EXPECT_EQ(argsCopy, args);
    argsCopy["name"] = "Bo";
    EXPECT_EQ(args.at("name"), "Ann");
    argsCopy = PreviewArgs();
    EXPECT_TRUE(argsCopy.empty());
    EXPECT_EQ(args.size(), 1u);
}

}  // namespace
}  // namespace pellumo
