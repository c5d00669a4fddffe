// The whole program over the virtual-clock backend and a small offscreen
// picture, with the short fixture song selected; the float mode is put back
// after each test.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/offscreen/OffscreenGl.h"
#include "platform/virtual/VirtualPlatform.h"
#include "sequencer/Song.h"
#include "sequencer/SongCheck.h"
#include "sequencer/SongFile.h"
#include "voices/FloatMode.h"

class FixtureSongRun : public ::testing::Test {
protected:
    static constexpr uint16_t kWidth = 64;
    static constexpr uint16_t kHeight = 36;

    void SetUp() override
    {
        savedMode_ = readFloatMode();
        std::string error;
        ASSERT_TRUE(readSongFile(QVX_FIXTURE_DIR "/feature-tour.qvxs", song_, error)) << error;
        view_ = song_.view();
        selectSong(&view_);
        const char* glError = nullptr;
        ASSERT_TRUE(openOffscreenGl(kWidth, kHeight, &glError)) << glError;
    }

    void TearDown() override
    {
        setOffscreenSwapHook(nullptr, nullptr);
        virtualclock::setSoundSink(nullptr, nullptr);
        closeOffscreenGl();
        selectSong(nullptr);
        writeFloatMode(savedMode_);
    }

    SongData song_;
    Song view_{};

private:
    uint32_t savedMode_ = 0;
};
