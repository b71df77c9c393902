object frmProgress: TfrmProgress
  Left = 262
  Top = 239
  BorderIcons = []
  BorderStyle = bsDialog
  Caption = 'Progress'
  ClientHeight = 90
  ClientWidth = 275
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  OldCreateOrder = False
  Position = poDesktopCenter
  OnCloseQuery = FormCloseQuery
  OnCreate = FormCreate
  PixelsPerInch = 96
  TextHeight = 13
  object Panel1: TPanel
    Left = 0
    Top = 0
    Width = 275
    Height = 90
    Align = alClient
    BevelInner = bvLowered
    BorderWidth = 1
    TabOrder = 0
    object lblFilename: TLabel
      Left = 12
      Top = 10
      Width = 249
      Height = 32
      AutoSize = False
      Caption = '...'
      WordWrap = True
    end
    object ProgressBar: TProgressBar
      Left = 12
      Top = 59
      Width = 173
      Height = 13
      Min = 0
      Max = 100
      TabOrder = 0
    end
    object btnCancel: TButton
      Left = 197
      Top = 52
      Width = 64
      Height = 25
      Caption = 'Cancel'
      ModalResult = 2
      TabOrder = 1
      OnClick = btnCancelClick
    end
  end
  object InstallPackLz: TPackLz
    CompressMode = Good
    PathOption = poNone
    OnProgress = InstallPackLzProgress
    Left = 8
    Top = 8
  end
  object tmrInstall: TTimer
    Enabled = False
    Interval = 200
    OnTimer = tmrInstallTimer
    Left = 40
    Top = 8
  end
  object stdDLL: TStoredFile
    StoredData = 'qvl2000.pck'
    Left = 72
    Top = 8
  end
  object stdUninst: TStoredFile
    StoredData = 'uninst.pck'
    Left = 104
    Top = 8
  end
end
